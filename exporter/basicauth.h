#ifndef BASICAUTH_H
#define BASICAUTH_H

#include <QByteArray>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// Checks user names and passwords against bcrypt hashes, for the web server's threads.
//
// bcrypt is slow on purpose: at cost 10 one check takes tens of milliseconds of the thread that
// also serves every other connection of its address. So a name and password once accepted are
// remembered (as a keyed digest, never as text) and let in at once the next time: a scraper that
// asks every few seconds pays for bcrypt once. Checks of names and passwords not seen before may
// take a quarter of the time at most: each one spends credit that grows back by a quarter of the
// time passing, and while there is none left they are turned away unchecked. So someone guessing
// passwords slows the others' scrapes by a quarter at most, however costly the hashes, while a
// scraper already accepted is not slowed at all.
class BasicAuth
{
public:
    // The credit at most, and at the start: one check at cost 10 or so.
    static constexpr std::chrono::milliseconds MaxCredit {250};

    // User name to bcrypt hash, at least one.
    explicit BasicAuth(std::map<std::string, std::string> users);
    BasicAuth(const BasicAuth &) = delete;
    BasicAuth &operator=(const BasicAuth &) = delete;

    // Whether the password is the user's. The answer does not tell an unknown user from a wrong
    // password, nor by its time.
    bool check(const std::string &user, const std::string &password);

private:
    QByteArray digest(const std::string &user, const std::string &password) const;

    const std::map<std::string, std::string> users;
    const QByteArray digestKey; // random, for this process only

    std::mutex mutex;
    std::map<std::string, QByteArray> accepted; // user to the digest of the password last accepted
    std::chrono::steady_clock::duration credit = MaxCredit;
    std::chrono::steady_clock::time_point lastRefill = std::chrono::steady_clock::now();
};

#endif // BASICAUTH_H

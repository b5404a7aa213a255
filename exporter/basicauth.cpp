/*
 * Answers a login from memory where it can and by crypt_rn() where it must. check() looks for the
 * login's keyed digest among the accepted ones, then tests the credit, and hashes only after both.
 * The mutex guards the remembered digests and the credit; hashing runs outside it, so a slow check
 * does not hold up the others.
 */
#include "basicauth.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

QByteArray randomKey()
{
    QByteArray key(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), key.size() / 4);
    return key;
}

// Compares all of both, whatever the first difference.
bool sameText(const char *a, const std::string &b)
{
    const size_t size = std::strlen(a);
    unsigned char difference = size == b.size() ? 0 : 1;
    for (size_t i = 0; i < size && i < b.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

BasicAuth::BasicAuth(std::map<std::string, std::string> users)
    : users(std::move(users))
    , digestKey(randomKey())
{
}

QByteArray BasicAuth::digest(const std::string &user, const std::string &password) const
{
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, digestKey);
    code.addData(user.data(), qsizetype(user.size()));
    // The zero byte marks where the name ends: without it "ab" with "c" and "a" with "bc" would
    // give the same digest.
    code.addData("\0", 1);
    code.addData(password.data(), qsizetype(password.size()));
    return code.result();
}

bool BasicAuth::check(const std::string &user, const std::string &password)
{
    const QByteArray key = digest(user, password);
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto known = accepted.find(user);
        if (known != accepted.end() && known->second == key)
            return true;
        credit = std::min<std::chrono::steady_clock::duration>(MaxCredit,
                                                               credit + (now - lastRefill) / 4);
        lastRefill = now;
        if (credit <= std::chrono::steady_clock::duration::zero())
            return false;
    }

    // An unknown user costs a check as long as a known one's.
    const auto found = users.find(user);
    const std::string &hash = found != users.end() ? found->second : users.begin()->second;
    auto scratch = std::make_unique<crypt_data>();
    const char *result
        = crypt_rn(password.c_str(), hash.c_str(), scratch.get(), int(sizeof(crypt_data)));
    const bool right = found != users.end() && result && sameText(result, hash);

    const std::lock_guard<std::mutex> lock(mutex);
    // Charged by the time really taken, so credit may fall below zero: a check of 500 ms at the
    // full 250 ms leaves -250 ms, and the next new login is refused until more than a second has
    // passed since that check began.
    credit -= std::chrono::steady_clock::now() - now;
    if (right)
        accepted[user] = key;
    return right;
}

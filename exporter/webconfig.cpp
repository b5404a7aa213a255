/*
 * Reads the YAML web configuration into TLS, header and user settings, and refuses keys that it
 * does not know or cannot serve. load() parses the text and hands each top-level section to its
 * reader, which walks the section through entriesOf(). The first problem ends the work: fail()
 * throws an Invalid, which load() catches and turns into an error text and an empty result.
 * Helpers therefore need no error returns, and a caller never gets a half-filled configuration.
 */
#include "webconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <crypt.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <set>

namespace {

// A file given where a small text file belongs, /dev/zero say, must not be read for ever.
constexpr qint64 MaxFileSize = 1 << 20;

// Carries a message from any depth to load(), which puts the path before it. It is unrelated to
// YAML::Exception, so load() needs a catch clause for each.
struct Invalid
{
    QString text;
};

// As [[noreturn]], it lets tlsVersion() end on a failure without a return statement.
[[noreturn]] void fail(const QString &text)
{
    throw Invalid {text};
}

// Where the node stands in the file, for the message.
[[noreturn]] void fail(const YAML::Node &node, const QString &text)
{
    const YAML::Mark mark = node.Mark();
    // A node without a position in the file gets the bare message.
    if (mark.is_null())
        fail(text);
    fail(QStringLiteral("line %1: %2").arg(mark.line + 1).arg(text));
}

QString quoted(const std::string &text)
{
    return '\'' + QString::fromStdString(text) + '\'';
}

// WHAT names the file in the message; the web configuration itself, whose name begins every
// message, goes without.
std::string readFile(const QString &path, const QString &what = {})
{
    // Ends in a space so that the message can follow directly: cert_file '/etc/a.pem' cannot be
    // read.
    const QString named = what.isEmpty() ? QString() : QStringLiteral("%1 '%2' ").arg(what, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1cannot be read: %2").arg(named, file.errorString()));
    // Asks for one byte more than allowed: a file of exactly 1048576 bytes passes, and a longer
    // one is noticed without being read to its end.
    const QByteArray content = file.read(MaxFileSize + 1);
    if (content.size() > MaxFileSize)
        fail(QStringLiteral("%1is larger than 1 MiB").arg(named));
    return content.toStdString();
}

// The entries of a mapping in the order of the file. yaml-cpp takes two equal keys without a
// word; a setting given twice is more likely a mistake than a change of mind.
struct Entry
{
    std::string key;
    YAML::Node keyNode; // where it stands
    YAML::Node value;
};

// The whole section is checked before its reader sees the first entry, so a reader can rely on
// each key being a plain name that occurs once. A null section is refused as well: readers that
// accept an empty one must test for it before they call this.
std::vector<Entry> entriesOf(const YAML::Node &node, const QString &section)
{
    if (!node.IsMap())
        fail(node, QStringLiteral("%1 must be a mapping of keys to values").arg(section));
    std::vector<Entry> entries;
    std::set<std::string> seen;
    for (const auto &entry : node) {
        if (!entry.first.IsScalar())
            fail(entry.first, QStringLiteral("the keys of %1 must be plain names").arg(section));
        const std::string key = entry.first.Scalar();
        if (!seen.insert(key).second)
            fail(entry.first, QStringLiteral("%1 appears twice in %2").arg(quoted(key), section));
        entries.push_back({key, entry.first, entry.second});
    }
    return entries;
}

// Messages about a value name the line of its key: a value that is missing or a mapping starts
// on a later line.
std::string textOf(const YAML::Node &keyNode, const YAML::Node &value, const std::string &key)
{
    // Numbers and booleans are scalars too and come back as they are written in the file. A
    // missing value, a list or a mapping is refused.
    if (!value.IsScalar())
        fail(keyNode, QStringLiteral("%1 must be a text").arg(quoted(key)));
    return value.Scalar();
}

[[noreturn]] void unknownKey(const YAML::Node &keyNode, const std::string &key,
                             const QString &section)
{
    fail(keyNode, QStringLiteral("unknown key %1 in %2").arg(quoted(key), section));
}

// For keys that have a meaning in such a file but cannot be honoured here: the message gives the
// reason instead of calling the key unknown.
[[noreturn]] void unsupported(const YAML::Node &keyNode, const std::string &key,
                              const QString &section, const QString &why)
{
    fail(keyNode, QStringLiteral("%1 in %2 is not supported: %3").arg(quoted(key), section, why));
}

// The certificate chain must parse and the key must belong to its first certificate, checked by
// GnuTLS, which the web server hands them to.
void checkKeyPair(const std::string &certificate, const std::string &key,
                  const QString &certificatePath, const QString &keyPath)
{
    // The datum borrows the string's memory, so the string must outlive it. GnuTLS only reads
    // through the pointer, although its type is not const. The size fits an unsigned because
    // readFile() stops at 1 MiB.
    const auto datum = [](const std::string &text) {
        return gnutls_datum_t {reinterpret_cast<unsigned char *>(const_cast<char *>(text.data())),
                               unsigned(text.size())};
    };
    const gnutls_datum_t certificateData = datum(certificate);
    const gnutls_datum_t keyData = datum(key);

    gnutls_x509_crt_t *chain = nullptr;
    unsigned int count = 0;
    // The certificates are parsed on their own first, so that a bad certificate file gets its own
    // message and is not mistaken for a bad key.
    int result
        = gnutls_x509_crt_list_import2(&chain, &count, &certificateData, GNUTLS_X509_FMT_PEM, 0);
    if (result < 0)
        fail(QStringLiteral("cert_file '%1' holds no PEM certificate: %2")
                 .arg(certificatePath, QString::fromUtf8(gnutls_strerror(result))));
    // The list has served its purpose once it has parsed. GnuTLS allocated both the certificates
    // and the array that holds them, so each certificate is released first and the array last.
    for (unsigned int i = 0; i < count; ++i)
        gnutls_x509_crt_deinit(chain[i]);
    gnutls_free(chain);

    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) < 0)
        fail(QStringLiteral("out of memory"));
    // No password is given, so an encrypted key fails here.
    result = gnutls_certificate_set_x509_key_mem2(credentials, &certificateData, &keyData,
                                                  GNUTLS_X509_FMT_PEM, nullptr, 0);
    // Freed before the result is looked at, because fail() throws and would leave the credentials
    // behind.
    gnutls_certificate_free_credentials(credentials);
    if (result == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
        fail(QStringLiteral("key_file '%1' is not the key of cert_file '%2'")
                 .arg(keyPath, certificatePath));
    if (result < 0)
        fail(QStringLiteral("key_file '%1' holds no unencrypted PEM private key: %2")
                 .arg(keyPath, QString::fromUtf8(gnutls_strerror(result))));
}

// Both arrays share one index, which tlsVersion() returns: 0 stands for TLS 1.0 and 3 for TLS 1.3.
// They must keep the same order, oldest first, since readTls() compares the indexes and counts
// from one to the other.
const std::array<const char *, 4> TlsVersions {"TLS10", "TLS11", "TLS12", "TLS13"};
const std::array<const char *, 4> GnuTlsVersions {"+VERS-TLS1.0", "+VERS-TLS1.1", "+VERS-TLS1.2",
                                                  "+VERS-TLS1.3"};

int tlsVersion(const YAML::Node &keyNode, const YAML::Node &value, const std::string &key)
{
    const std::string name = textOf(keyNode, value, key);
    for (size_t i = 0; i < TlsVersions.size(); ++i) {
        if (name == TlsVersions[i])
            return int(i);
    }
    fail(keyNode,
         QStringLiteral("%1 must be TLS10, TLS11, TLS12 or TLS13, not %2")
             .arg(quoted(key), quoted(name)));
}

WebConfig::Tls readTls(const YAML::Node &section, const QDir &folder)
{
    const QString name = QStringLiteral("tls_server_config");
    QString certificatePath;
    QString keyPath;
    // TLS 1.2 at least unless asked otherwise, as the other exporters have it.
    int minVersion = 2;
    int maxVersion = 3;
    // The key of the version bound read last, which gives the line for the message when the two
    // bounds clash.
    YAML::Node versionNode;
    for (const auto &[key, keyNode, value] : entriesOf(section, name)) {
        if (key == "cert_file" || key == "key_file") {
            // A relative path counts from the folder of the configuration file, not from the
            // working directory; filePath() leaves an absolute one as it is.
            const QString path = QString::fromStdString(textOf(keyNode, value, key));
            if (path.isEmpty())
                fail(keyNode, QStringLiteral("%1 is empty").arg(quoted(key)));
            (key == "cert_file" ? certificatePath : keyPath) = folder.filePath(path);
        } else if (key == "min_version") {
            minVersion = tlsVersion(keyNode, value, key);
            versionNode = keyNode;
        } else if (key == "max_version") {
            maxVersion = tlsVersion(keyNode, value, key);
            versionNode = keyNode;
        } else if (key == "client_auth_type") {
            // NoClientCert asks for what the server does anyway, so it is accepted and changes
            // nothing.
            if (textOf(keyNode, value, key) != "NoClientCert")
                unsupported(keyNode, key, name,
                            QStringLiteral("client certificates are not asked for; "
                                           "NoClientCert is the only choice"));
        } else if (key == "client_ca_file" || key == "client_allowed_sans") {
            unsupported(keyNode, key, name,
                        QStringLiteral("client certificates are not asked for"));
        } else if (key == "cipher_suites" || key == "curve_preferences"
                   || key == "prefer_server_cipher_suites") {
            unsupported(keyNode, key, name,
                        QStringLiteral("the system's TLS library chooses ciphers and curves"));
        } else if (key == "cert" || key == "key") {
            unsupported(keyNode, key, name, QStringLiteral("use cert_file and key_file"));
        } else {
            unknownKey(keyNode, key, name);
        }
    }
    // Checked after the loop, since the keys may come in any order.
    if (certificatePath.isEmpty() || keyPath.isEmpty())
        fail(section, QStringLiteral("%1 needs both cert_file and key_file").arg(name));
    // The defaults, 2 and 3, do not clash, so at least one bound was given and versionNode is set.
    // A max_version of TLS11 alone is refused too: the default minimum makes it 2 against 1.
    if (minVersion > maxVersion)
        fail(versionNode, QStringLiteral("min_version is above max_version"));

    WebConfig::Tls tls;
    tls.certificate = readFile(certificatePath, QStringLiteral("cert_file"));
    tls.key = readFile(keyPath, QStringLiteral("key_file"));
    checkKeyPair(tls.certificate, tls.key, certificatePath, keyPath);
    // Starts from GnuTLS's normal choice, takes out every protocol version and adds back those in
    // the range. The defaults give NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3.
    tls.priorities = "NORMAL:-VERS-ALL";
    for (int version = minVersion; version <= maxVersion; ++version)
        tls.priorities += std::string(":") + GnuTlsVersions[size_t(version)];
    return tls;
}

// The headers that exporter-toolkit lets a user set: those that tell a browser how to treat the
// pages. Any other one would be the server's business (Content-Type, Allow) or no help.
const std::array<const char *, 5> SettableHeaders {
    "Content-Security-Policy", "Strict-Transport-Security", "X-Content-Type-Options",
    "X-Frame-Options", "X-XSS-Protection"};

std::vector<std::pair<std::string, std::string>> readHeaders(const YAML::Node &section)
{
    std::vector<std::pair<std::string, std::string>> headers;
    // A key with nothing after it has a null value in YAML. It means no headers here, while
    // entriesOf() would refuse it as not being a mapping.
    if (section.IsNull())
        return headers;
    for (const auto &[key, keyNode, value] : entriesOf(section, QStringLiteral("headers"))) {
        // HTTP header names do not depend on case, so the file may write them either way.
        const char *const *known
            = std::find_if(SettableHeaders.begin(), SettableHeaders.end(), [&](const char *h) {
                  return QString::fromStdString(key).compare(QLatin1String(h), Qt::CaseInsensitive)
                      == 0;
              });
        if (known == SettableHeaders.end())
            fail(keyNode,
                 QStringLiteral("header %1 cannot be set; these can: %2")
                     .arg(quoted(key),
                          QStringLiteral("Content-Security-Policy, "
                                         "Strict-Transport-Security, "
                                         "X-Content-Type-Options, "
                                         "X-Frame-Options, X-XSS-Protection")));
        const std::string text = textOf(keyNode, value, key);
        // A line break in the value would end the header early. The cast matters where char is
        // signed: the UTF-8 byte 0xC3 would be -61 there and count as below 0x20.
        if (std::any_of(text.begin(), text.end(),
                        [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; }))
            fail(keyNode,
                 QStringLiteral("the value of header %1 has a control character").arg(quoted(key)));
        // The name is taken from the list, not from the file: x-frame-options becomes
        // X-Frame-Options.
        headers.emplace_back(*known, text);
    }
    return headers;
}

std::vector<std::pair<std::string, std::string>> readHttp(const YAML::Node &section)
{
    const QString name = QStringLiteral("http_server_config");
    std::vector<std::pair<std::string, std::string>> headers;
    if (section.IsNull())
        return headers;
    for (const auto &[key, keyNode, value] : entriesOf(section, name)) {
        if (key == "headers")
            headers = readHeaders(value);
        else if (key == "http2")
            unsupported(keyNode, key, name, QStringLiteral("the server speaks HTTP/1.1"));
        else
            unknownKey(keyNode, key, name);
    }
    return headers;
}

// bcrypt as htpasswd -B and Python's bcrypt write it: cost 04 to 31, 22 characters of salt and
// 31 of hash. Other schemes of crypt() are refused, as exporter-toolkit refuses them.
std::map<std::string, std::string> readUsers(const YAML::Node &section)
{
    // Static, so that the pattern is compiled once. A matching hash has 60 characters: 4 for a
    // prefix such as $2b$, 2 for the cost, 1 for the next $ and 53 for salt and hash.
    static const QRegularExpression bcrypt(
        QStringLiteral("^\\$2[aby]\\$(0[4-9]|[12][0-9]|3[01])\\$[./A-Za-z0-9]{53}$"));
    std::map<std::string, std::string> users;
    if (section.IsNull())
        return users;
    for (const auto &[user, keyNode, value] :
         entriesOf(section, QStringLiteral("basic_auth_users"))) {
        // Basic authentication ends the name at the first colon.
        if (user.empty() || user.find(':') != std::string::npos)
            fail(keyNode,
                 QStringLiteral("user name %1 must not be empty or contain ':'").arg(quoted(user)));
        // A list, a mapping or a missing value becomes an empty text, which the pattern refuses,
        // so the message about the hash covers these cases too.
        const std::string hash = value.IsScalar() ? value.Scalar() : std::string();
        // Both tests must pass: the pattern settles scheme and shape, and crypt_checksalt() asks
        // whether the installed crypt library accepts the setting.
        if (!bcrypt.match(QString::fromStdString(hash)).hasMatch()
            || crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK)
            fail(keyNode,
                 QStringLiteral("the password of %1 is not a bcrypt hash ($2a$, $2b$ or "
                                "$2y$, as htpasswd -nBC 10 USER makes it)")
                     .arg(quoted(user)));
        // entriesOf() has refused repeated names, so emplace() does not meet one that is already
        // there.
        users.emplace(user, hash);
    }
    return users;
}

} // namespace

// On failure the result is empty and *error holds the message, so error must point to a string. On
// success *error is left as it was.
std::optional<WebConfig> WebConfig::load(const QString &path, QString *error)
{
    try {
        const std::string text = readFile(path);
        YAML::Node root;
        // An inner try for syntax errors alone, which carry line and column apart from their text.
        // The fail() in its handler throws an Invalid, which the outer try catches.
        try {
            root = YAML::Load(text);
        } catch (const YAML::Exception &e) {
            fail(QStringLiteral("line %1, column %2: %3")
                     .arg(e.mark.line + 1)
                     .arg(e.mark.column + 1)
                     .arg(QString::fromStdString(e.msg)));
        }
        WebConfig config;
        // An empty file asks for nothing, as with the other exporters.
        if (root.IsNull())
            return config;
        const QDir folder = QFileInfo(path).absoluteDir();
        for (const auto &[key, keyNode, value] : entriesOf(root, QStringLiteral("the top level"))) {
            if (key == "tls_server_config") {
                // An empty section is passed over here, because readTls() would refuse it;
                // readHttp() and readUsers() make this test themselves.
                if (!value.IsNull())
                    config.tls = readTls(value, folder);
            } else if (key == "http_server_config") {
                config.headers = readHttp(value);
            } else if (key == "basic_auth_users") {
                config.users = readUsers(value);
            } else {
                unknownKey(keyNode, key, QStringLiteral("the top level"));
            }
        }
        return config;
    } catch (const Invalid &invalid) {
        *error = path + QStringLiteral(": ") + invalid.text;
    } catch (const YAML::Exception &e) {
        *error = path + QStringLiteral(": ") + QString::fromStdString(e.what());
    }
    // Reached only from the two handlers above, with *error set.
    return std::nullopt;
}

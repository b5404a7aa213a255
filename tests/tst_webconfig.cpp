/*
 * Tests how the exporter's web configuration is read, refused and applied, from the YAML text up
 * to the running program. The loader is called directly on small files, then an Exporter inside
 * this process is asked over real TCP and TLS sockets, then BasicAuth is driven alone, and last
 * the built program runs as a child process. initTestCase must come first, since it fills the
 * temporary folder with the certificates and keys that the configurations name. Servers listen on
 * port 0, and each test reads back the port it got before it connects.
 */
#include "basicauth.h"
#include "exporter.h"
#include "exporteroptions.h"
#include "httpexchange.h"
#include "webconfig.h"

#include <QNetworkProxyFactory>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In milliseconds. It bounds each single wait for a connection, handshake, reply or process exit,
// not a whole test.
constexpr int Timeout = 10000;

// bcrypt hashes as `htpasswd -nbBC 4 USER PASSWORD` makes them ($2y$); $2a$ and $2b$ hash alike.
const QByteArray PrometheusHash = "$2y$04$uE.8be5Nl9qqu2YdhqwKx.JJSBaT.cowS/1Eys8.QHe8/iI6NA84K";
const QByteArray PrometheusPassword = "secret";
// Some rows reuse this hash from its fifth character on, behind another prefix, so the first four
// characters must stay a prefix like $2y$.
const QByteArray SecondHash = "$2y$04$GIDNOTEJvktB.tu9yhymteSH.JVjHF2RSXgsliyyOzJUFz6XY451i";
const QByteArray SecondPassword = "other";
// At cost 15 one check takes a second or more on any machine of today.
const QByteArray SlowHash = "$2y$15$2tTgHesNIGca5XzDkbtV6eN.qhoSi7Zx641UHh3kP/VhOnRc9RIpa";
const QByteArray SlowPassword = "right";

// Builds the value of an Authorization header: user "a" with password "b" joins to "a:b" and gives
// "Basic YTpi". An empty password still leaves the colon, which differs from sending no header at
// all.
QByteArray basic(const QByteArray &user, const QByteArray &password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

using HttpExchange::Reply;

Reply exchange(QTcpSocket &socket, const QByteArray &request)
{
    return HttpExchange::exchange(socket, request, Timeout);
}

// Without an authorization the header is left out entirely rather than sent empty. Connection:
// close asks the server to end the connection after its reply, and the last empty line ends the
// request's headers.
QByteArray get(const QByteArray &path, const QByteArray &authorization = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n"
        + (authorization.isEmpty() ? QByteArray() : "Authorization: " + authorization + "\r\n")
        + "\r\n";
}

// Opens a new connection for each request, so nothing carries over from an earlier one. A failed
// connection gives an empty Reply, which the caller notices when it compares the status.
Reply plainExchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(Timeout))
        return {};
    return exchange(socket, request);
}

// Runs a program in a folder and waits for it: its exit status, or -1 when it could not run or
// was killed, with its standard error in *errors. posix_spawn rather than QProcess's fork:
// ThreadSanitizer lets no thread start after a fork of a process with threads, and the web
// server starts some in each test.
int run(const QString &program, const QStringList &arguments, const QString &folder,
        QByteArray *errors)
{
    // A file takes the child's standard error, not a pipe: a pipe could fill up and block the
    // child while this process sits in waitpid without reading.
    QTemporaryFile errorFile;
    if (!errorFile.open())
        return -1;
    // Owns the bytes of the arguments. argv only points into these arrays, so the list must be
    // complete before the pointers are taken and must live until the spawn has returned.
    QByteArrayList texts {program.toLocal8Bit()};
    for (const QString &argument : arguments)
        texts << argument.toLocal8Bit();
    std::vector<char *> argv;
    // By reference, because data() of a copy would dangle after its round of the loop. For
    // run("openssl", {"req", "-x509"}, ...) argv becomes openssl, req, -x509 and the closing null
    // pointer.
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    // The argument list carries no length; the null pointer marks its end.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    // The child carries out these actions in the order they are added, before the program starts.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The duplicate stays open in the new program even if the original descriptor is marked
    // close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, errorFile.handle(), STDERR_FILENO);
    // Changes the folder in the child alone, so relative names such as server.key land there while
    // this process keeps its own working directory.
    posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(folder).constData());
    pid_t pid = 0;
    // Looks the program up in PATH and hands on this process's environment. Failure comes back as
    // the return value, not through errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // waitpid is reached only after a successful spawn, as pid means nothing otherwise. On this
    // early return *errors keeps what the caller had in it.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    // Child and parent share one file offset, which the child's writing has moved to the end.
    // Reading without going back to the start would miss the text.
    errorFile.seek(0);
    *errors = errorFile.readAll();
    // WEXITSTATUS has a meaning only after a normal exit; a child ended by a signal counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

quint16 portOf(const QString &address)
{
    return quint16(address.mid(address.lastIndexOf(':') + 1).toUInt());
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase before all others. A
// slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending, which then runs once per row.
class tst_WebConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void passwordAskedForEveryRequest_data();
    void passwordAskedForEveryRequest();
    void tlsServesOnlyTls();
    void tlsVersionsAsConfigured_data();
    void tlsVersionsAsConfigured();
    void guessesCannotTakeTheThread();
    void badFileStopsTheStart_data();
    // Declared last on purpose of order: it starts its program through QProcess, and no slot after
    // it starts a web server in this process. A new test that runs an Exporter belongs above it.
    void badFileStopsTheStart();

private:
    // Writes the configuration into the test's folder and returns its path.
    QString write(const QByteArray &yaml, const QString &name = QStringLiteral("web.yml"));
    std::unique_ptr<Exporter> startExporter(const QByteArray &yaml);
    QSslConfiguration trusting() const;

    // Holds the certificates, keys and configurations, and is deleted with its contents when the
    // test object goes.
    QTemporaryDir dir;
    // The PEM text of server.crt, read once by initTestCase and used by trusting() as the clients'
    // only CA.
    QByteArray certificate;
};

void tst_WebConfig::initTestCase()
{
    // Keeps a proxy set up on the machine from getting between the test's sockets and 127.0.0.1.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QVERIFY(dir.isValid());
    // A self-signed certificate for 127.0.0.1 with its key, and a key of another pair.
    for (const QString &name : {QStringLiteral("server"), QStringLiteral("other")}) {
        QByteArray errors;
        QVERIFY2(
            run("openssl",
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                 "subjectAltName=IP:127.0.0.1", "-keyout", name + ".key", "-out", name + ".crt"},
                dir.path(), &errors)
                == 0,
            "openssl (Debian package openssl) made no certificate: " + errors);
    }
    QFile file(dir.filePath("server.crt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    certificate = file.readAll();
    // A copy of the key one folder down, for the row that names it as sub/server.key relative to
    // the configuration.
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QVERIFY(QFile::copy(dir.filePath("server.key"), dir.filePath("sub/server.key")));
    // Has the right PEM markers around content that does not decode, so a loader that merely
    // looked for the markers would accept it. The text reaches the disk at the latest when this
    // object is destroyed at the end of the function.
    QFile garbage(dir.filePath("garbage.pem"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
}

// Calls with the default name overwrite the same web.yml, so a configuration must be loaded before
// the next one is written. A file that has to last until a later step needs a name of its own.
QString tst_WebConfig::write(const QByteArray &yaml, const QString &name)
{
    QFile file(dir.filePath(name));
    // QVERIFY cannot serve here, because it returns without a value and this function returns a
    // string. qFatal ends the whole run instead.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(yaml);
    // The file is closed when it goes out of scope on return, so the caller finds the full text on
    // disk.
    return file.fileName();
}

// Writes the configuration, passes it in by the same option a user would give, and starts the
// exporter in this process. Both listeners take port 0, so the system picks free ports and
// parallel runs do not collide. A failed start only prints a warning and the object is returned
// all the same, so callers must check the port before they connect.
std::unique_ptr<Exporter> tst_WebConfig::startExporter(const QByteArray &yaml)
{
    const ExporterOptions options = ExporterOptions::parse(
        {"vdrs-exporter", "--web.listen-address", "127.0.0.1:0", "--router.listen-address",
         "127.0.0.1:0", "--web.config.file", write(yaml)});
    auto exporter = std::make_unique<Exporter>(options);
    if (!exporter->start())
        qWarning("the exporter did not start: %s", qPrintable(exporter->errorString()));
    return exporter;
}

// Replaces the system's CAs with the test's own certificate and leaves the checking of the server
// on. A completed handshake therefore also proves that the server presented a certificate this one
// vouches for. It changes a copy, so the process-wide default stays as it was.
QSslConfiguration tst_WebConfig::trusting() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromData(certificate));
    return configuration;
}

void tst_WebConfig::accepted_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("tlsVersions"); // GnuTLS's priorities; empty without TLS
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QStringList>("headers");

    const QByteArray tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
    QTest::newRow("empty file asks for nothing")
        << QByteArray("# nothing yet\n") << QString() << QStringList() << QStringList();
    QTest::newRow("empty sections ask for nothing")
        << QByteArray("tls_server_config:\nhttp_server_config:\nbasic_auth_users:\n") << QString()
        << QStringList() << QStringList();
    QTest::newRow("TLS 1.2 and 1.3 by default")
        << tls << "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3" << QStringList() << QStringList();
    // The certificate is named by absolute path and the key by relative path, so one row covers
    // both. The range TLS11 to TLS12 must come out as exactly those two versions, without 1.3.
    QTest::newRow("TLS versions chosen, paths relative to the file's folder, absolute")
        << "tls_server_config:\n  cert_file: " + dir.filePath("server.crt").toUtf8()
            + "\n  key_file: sub/server.key\n  min_version: TLS11\n  max_version: TLS12\n"
              "  client_auth_type: NoClientCert\n"
        << "NORMAL:-VERS-ALL:+VERS-TLS1.1:+VERS-TLS1.2" << QStringList() << QStringList();
    // mid(4) cuts off "$2y$" so that the rest can follow another prefix. The users are expected in
    // sorted order, not in the order of the file, where prometheus comes first.
    QTest::newRow("users of every bcrypt prefix, quoted or not")
        << "basic_auth_users:\n  prometheus: " + PrometheusHash + "\n  b: '$2b$" + SecondHash.mid(4)
            + "'\n  \"c d\": \"$2a$" + SecondHash.mid(4) + "\"\n"
        << QString() << QStringList {"b", "c d", "prometheus"} << QStringList();
    // The first name is written in lower case and expected back as Strict-Transport-Security.
    QTest::newRow("headers in their own spelling")
        << QByteArray("http_server_config:\n  headers:\n"
                      "    strict-transport-security: max-age=31536000\n"
                      "    X-Frame-Options: deny\n")
        << QString() << QStringList()
        << QStringList {"Strict-Transport-Security: max-age=31536000", "X-Frame-Options: deny"};
    QTest::newRow("all together in flow style")
        << "{tls_server_config: {cert_file: server.crt, key_file: server.key},"
           " basic_auth_users: {prometheus: '"
            + PrometheusHash + "'}}"
        << "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3" << QStringList {"prometheus"}
        << QStringList();
}

void tst_WebConfig::accepted()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QString, tlsVersions);
    QFETCH(QStringList, users);
    QFETCH(QStringList, headers);

    QString error;
    const std::optional<WebConfig> config = WebConfig::load(write(yaml), &error);
    QVERIFY2(config, qPrintable(error));
    // An empty column means that no TLS section may be present, so presence is checked in both
    // directions before the contents are looked at.
    QCOMPARE(config->tls.has_value(), !tlsVersions.isEmpty());
    if (config->tls) {
        QCOMPARE(QString::fromStdString(config->tls->priorities), tlsVersions);
        // The configuration must hold the PEM text itself, not the paths of the files.
        QVERIFY(config->tls->certificate.find("BEGIN CERTIFICATE") != std::string::npos);
        QVERIFY(config->tls->key.find("PRIVATE KEY") != std::string::npos);
    }
    // Joined to one list so that a wrong name, number or order shows up in a single comparison.
    // The hashes are not compared here.
    QStringList gotUsers;
    for (const auto &[user, hash] : config->users)
        gotUsers << QString::fromStdString(user);
    QCOMPARE(gotUsers, users);
    QStringList gotHeaders;
    for (const auto &[name, value] : config->headers)
        gotHeaders << QString::fromStdString(name + ": " + value);
    QCOMPARE(gotHeaders, headers);
}

void tst_WebConfig::refused_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("error"); // after "<file>: "

    const QByteArray tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
    const QByteArray users = "basic_auth_users:\n  prometheus: ";
    QTest::newRow("not YAML") << QByteArray("tls_server_config: {cert_file: a\n")
                              << "line 2, column 1: end of map flow not found";
    QTest::newRow("a list") << QByteArray("- tls_server_config\n")
                            << "line 1: the top level must be a mapping of keys to values";
    QTest::newRow("misspelt section") << QByteArray("basic_auth_user:\n  a: b\n")
                                      << "line 1: unknown key 'basic_auth_user' "
                                         "in the top level";
    QTest::newRow("misspelt key") << tls + "  min_versoin: TLS13\n"
                                  << "line 4: unknown key 'min_versoin' in "
                                     "tls_server_config";
    QTest::newRow("key without certificate")
        << QByteArray("tls_server_config:\n  key_file: server.key\n")
        << "line 2: tls_server_config needs both cert_file and key_file";
    QTest::newRow("missing key file")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: gone.key\n")
        << "key_file '" + dir.filePath("gone.key") + "' cannot be read: No such file or directory";
    // server.key is readable and well-formed PEM, but of the wrong kind: a private key where a
    // certificate is wanted.
    QTest::newRow("certificate that is no PEM")
        << QByteArray("tls_server_config:\n  cert_file: server.key\n  key_file: server.key\n")
        << "cert_file '" + dir.filePath("server.key") + "' holds no PEM certificate";
    QTest::newRow("certificate that does not decode")
        << QByteArray("tls_server_config:\n  cert_file: garbage.pem\n  key_file: server.key\n")
        << "cert_file '" + dir.filePath("garbage.pem") + "' holds no PEM certificate";
    // Each file is valid alone; only matching the key against the certificate can find this
    // mistake.
    QTest::newRow("key of another certificate")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: other.key\n")
        << "key_file '" + dir.filePath("other.key") + "' is not the key of cert_file '"
            + dir.filePath("server.crt") + "'";
    QTest::newRow("certificate for a key")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: server.crt\n")
        << "key_file '" + dir.filePath("server.crt") + "' holds no unencrypted PEM private key";
    QTest::newRow("unknown TLS version") << tls + "  min_version: TLS14\n"
                                         << "line 4: 'min_version' must be TLS10, TLS11, TLS12 "
                                            "or TLS13, not 'TLS14'";
    QTest::newRow("versions crossed") << tls + "  min_version: TLS13\n  max_version: TLS12\n"
                                      << "line 5: min_version is above max_version";
    QTest::newRow("client certificates")
        << tls + "  client_auth_type: RequireAndVerifyClientCert\n"
        << "line 4: 'client_auth_type' in tls_server_config is not supported";
    QTest::newRow("client CA") << tls + "  client_ca_file: server.crt\n"
                               << "line 4: 'client_ca_file' in tls_server_config is not supported";
    QTest::newRow("cipher suites")
        << tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n"
        << "line 4: 'cipher_suites' in tls_server_config is not supported";
    QTest::newRow("HTTP/2") << QByteArray("http_server_config:\n  http2: true\n")
                            << "line 2: 'http2' in http_server_config is not supported";
    QTest::newRow("header the server sets")
        << QByteArray("http_server_config:\n  headers:\n    Content-Type: text/html\n")
        << "line 3: header 'Content-Type' cannot be set";
    // C++ turns the doubled backslashes into single ones and YAML then reads them as a real CR and
    // LF. Sent as it is, such a value would add a header line "X: y" to the replies.
    QTest::newRow("header value over two lines")
        << QByteArray("http_server_config:\n  headers:\n    X-Frame-Options: \"deny\\r\\nX: y\"\n")
        << "line 3: the value of header 'X-Frame-Options' has a control character";
    QTest::newRow("password in clear") << users + "secret\n"
                                       << "line 2: the password of 'prometheus' is not a bcrypt "
                                          "hash";
    QTest::newRow("MD5 crypt") << users + "$1$abcdefgh$abcdefghijklmnopqrstuv\n"
                               << "line 2: the password of 'prometheus' is not a bcrypt hash";
    // One character short: 59 instead of the 60 a bcrypt hash has.
    QTest::newRow("bcrypt cut short") << users + PrometheusHash.chopped(1) + "\n"
                                      << "line 2: the password of 'prometheus' is not a bcrypt "
                                         "hash";
    // mid(7) drops "$2y$04$", so salt and digest stay as they were and only the cost differs.
    // bcrypt's lowest cost is 4.
    QTest::newRow("bcrypt of cost 3") << users + "$2y$03$" + PrometheusHash.mid(7) + "\n"
                                      << "line 2: the password of 'prometheus' is not a bcrypt "
                                         "hash";
    QTest::newRow("no password") << users + "\n"
                                 << "line 2: the password of 'prometheus' is not a bcrypt hash";
    // Basic authentication separates user and password at the first colon, so a user name with one
    // could never be matched.
    QTest::newRow("user name with a colon")
        << "basic_auth_users:\n  'a:b': " + PrometheusHash + "\n"
        << "line 2: user name 'a:b' must not be empty or contain ':'";
    QTest::newRow("user given twice")
        << users + PrometheusHash + "\n  prometheus: " + SecondHash + "\n"
        << "line 3: 'prometheus' appears twice in basic_auth_users";
    QTest::newRow("users as a list") << QByteArray("basic_auth_users: [a, b]\n")
                                     << "line 1: basic_auth_users must be a mapping of keys to "
                                        "values";
}

// Compares only the start of the message, so the loader may add detail behind the expected text.
// The path in front must be the one that was passed in.
void tst_WebConfig::refused()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QString, error);

    const QString path = write(yaml);
    QString message;
    QVERIFY(!WebConfig::load(path, &message));
    QVERIFY2(message.startsWith(path + ": " + error), qPrintable(message));
}

void tst_WebConfig::passwordAskedForEveryRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray right = basic("prometheus", PrometheusPassword);
    QTest::newRow("no password") << get("/metrics") << 401;
    QTest::newRow("wrong password") << get("/metrics", basic("prometheus", "Secret")) << 401;
    QTest::newRow("unknown user") << get("/metrics", basic("nobody", PrometheusPassword)) << 401;
    // The password is valid, but for prometheus and not for the user named here.
    QTest::newRow("another user's password")
        << get("/metrics", basic("second", PrometheusPassword)) << 401;
    QTest::newRow("empty password") << get("/metrics", basic("prometheus", "")) << 401;
    QTest::newRow("no colon") << get("/metrics", "Basic " + QByteArray("prometheus").toBase64())
                              << 401;
    QTest::newRow("not base64") << get("/metrics", "Basic !!!!") << 401;
    // mid(6) drops "Basic ", which leaves correct credentials under a scheme that must not be
    // accepted.
    QTest::newRow("another scheme") << get("/metrics", "Bearer " + right.mid(6)) << 401;
    // 401 and not 404: without a password a client must not learn which paths exist. The same path
    // with the right password gives 404 further down.
    QTest::newRow("unknown path without password") << get("/nothing") << 401;
    QTest::newRow("POST without password")
        << QByteArray("POST /metrics HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc") << 401;
    QTest::newRow("right password") << get("/metrics", right) << 200;
    QTest::newRow("right password of the second user")
        << get("/metrics", basic("second", SecondPassword)) << 200;
    QTest::newRow("right password, unknown path") << get("/nothing", right) << 404;
    QTest::newRow("right password, landing page") << get("/", right) << 200;
}

// Basic authentication alone, over plain HTTP.
void tst_WebConfig::passwordAskedForEveryRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    const auto exporter = startExporter(
        "basic_auth_users:\n  prometheus: " + PrometheusHash + "\n  second: " + SecondHash
        + "\nhttp_server_config:\n  headers:\n    X-Content-Type-Options: nosniff\n");
    const quint16 port = portOf(exporter->webAddresses().value(0));
    QVERIFY(port);
    // Twice: the second time a password once accepted is taken from memory.
    for (int round = 0; round < 2; ++round) {
        const Reply reply = plainExchange(port, request);
        QCOMPARE(reply.status, status);
        // The challenge belongs to 401 replies alone; in the others the header must be missing,
        // which reads as an empty value.
        QCOMPARE(reply.header("WWW-Authenticate"),
                 status == 401 ? QByteArray("Basic realm=\"vdrs-exporter\"") : QByteArray());
        // The configured header must be on every reply, including 401 and 404.
        QCOMPARE(reply.header("X-Content-Type-Options"), QByteArray("nosniff"));
        // Metrics may appear only in a successful reply for /metrics. The refused requests and the
        // landing page must not leak a single metric name, all of which start with vdrs_ here.
        if (request.contains("/metrics") && status == 200)
            QVERIFY(reply.body.contains("# TYPE vdrs_router_up gauge"));
        else
            QVERIFY2(!reply.body.contains("vdrs_"), reply.body.constData());
    }
}

void tst_WebConfig::tlsServesOnlyTls()
{
    const auto exporter
        = startExporter("tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                        "basic_auth_users:\n  prometheus: "
                        + PrometheusHash + "\n");
    const quint16 port = portOf(exporter->webAddresses().value(0));
    QVERIFY(port);
    // Makes a fresh TLS connection per request. A failed handshake prints its reason and gives an
    // empty Reply, so the comparison of the status fails in the test itself.
    const auto overTls = [&](const QByteArray &request) {
        QSslSocket socket;
        socket.setSslConfiguration(trusting());
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(Timeout)) {
            qWarning("no TLS: %s", qPrintable(socket.errorString()));
            return Reply();
        }
        return exchange(socket, request);
    };

    QCOMPARE(overTls(get("/metrics")).status, 401);
    const Reply scrape = overTls(get("/metrics", basic("prometheus", PrometheusPassword)));
    QCOMPARE(scrape.status, 200);
    QVERIFY(scrape.body.contains("# TYPE vdrs_router_up gauge"));

    // Plain HTTP gets no answer but a closed connection, with or without the password, and the
    // server goes on serving TLS.
    for (const QByteArray &request :
         {get("/metrics"), get("/metrics", basic("prometheus", PrometheusPassword))}) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(Timeout));
        QCOMPARE(exchange(socket, request).status, 0);
        // Tells a connection that was closed from one left open without an answer; status 0 alone
        // would not show the difference.
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }
    QCOMPARE(overTls(get("/metrics", basic("prometheus", PrometheusPassword))).status, 200);
}

void tst_WebConfig::tlsVersionsAsConfigured_data()
{
    QTest::addColumn<QByteArray>("versions");
    QTest::addColumn<QSsl::SslProtocol>("client");
    QTest::addColumn<bool>("served");

    QTest::newRow("TLS 1.2 by default") << QByteArray() << QSsl::TlsV1_2 << true;
    QTest::newRow("TLS 1.3 by default") << QByteArray() << QSsl::TlsV1_3 << true;
    // With only a minimum of TLS13 the server's range is 1.3 alone, so a client held to 1.2 shares
    // no version with it. The next row is the mirror image at the upper end.
    QTest::newRow("TLS 1.2 below min_version TLS13")
        << QByteArray("  min_version: TLS13\n") << QSsl::TlsV1_2 << false;
    QTest::newRow("TLS 1.3 above max_version TLS12")
        << QByteArray("  max_version: TLS12\n") << QSsl::TlsV1_3 << false;
}

void tst_WebConfig::tlsVersionsAsConfigured()
{
    QFETCH(QByteArray, versions);
    QFETCH(QSsl::SslProtocol, client);
    QFETCH(bool, served);

    const auto exporter = startExporter(
        "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n" + versions);
    const quint16 port = portOf(exporter->webAddresses().value(0));
    QVERIFY(port);
    QSslSocket socket;
    QSslConfiguration configuration = trusting();
    // Holds the client to exactly this version; the default would let it settle on another one and
    // hide a wrong range.
    configuration.setProtocol(client);
    socket.setSslConfiguration(configuration);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // The served and the refused rows use the same certificate and client set-up, so the version
    // range is what decides between them.
    QCOMPARE(socket.waitForEncrypted(Timeout), served);
    if (served)
        QCOMPARE(exchange(socket, get("/")).status, 200);
}

// Someone guessing passwords against a costly hash spends the time for checks; then new
// passwords are turned away unchecked for a while, the right one too, while one accepted before
// is still let in.
void tst_WebConfig::guessesCannotTakeTheThread()
{
    // Driven without a server, so the order and timing of the checks are in the test's hands. Cost
    // 4 means 2^4 = 16 rounds and cost 15 means 2^15 = 32768, so one check of slow takes about
    // 2000 times as long as one of prometheus.
    BasicAuth auth(
        {{"prometheus", PrometheusHash.toStdString()}, {"slow", SlowHash.toStdString()}});
    // Must come before the guess: it is this acceptance that lets the same password through later,
    // when no time for checks is left.
    QVERIFY(auth.check("prometheus", PrometheusPassword.toStdString()));
    QVERIFY(!auth.check("slow", "guess"));
    // The password is right, but the guess before it has used up the time, so it is turned away.
    // Swapping these two lines would change the result.
    QVERIFY(!auth.check("slow", SlowPassword.toStdString()));
    QVERIFY(auth.check("prometheus", PrometheusPassword.toStdString()));
    // Being remembered covers the accepted password alone, not the user: another password for
    // prometheus is still refused.
    QVERIFY(!auth.check("prometheus", "guess"));
    // Once the credit has grown back, the right password is checked and accepted.
    QTRY_VERIFY_WITH_TIMEOUT(auth.check("slow", SlowPassword.toStdString()), 30000);
}

void tst_WebConfig::badFileStopsTheStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");

    QTest::newRow("no such file") << dir.filePath("gone.yml")
                                  << "--web.config.file " + dir.filePath("gone.yml")
            + ": cannot be read: No such file or directory";
    // Written under its own name while the rows are being set up, apart from web.yml. The row
    // expects the hint about cert_file and key_file in the message.
    QTest::newRow("misspelt key") << write("tls_server_config:\n  cert: x\n", "bad.yml")
                                  << "--web.config.file " + dir.filePath("bad.yml")
            + ": line 2: 'cert' in tls_server_config is not supported: use cert_file and key_file";
}

// The real program: exit status 1 and one line that names the file and what is wrong with it.
void tst_WebConfig::badFileStopsTheStart()
{
    QFETCH(QString, file);
    QFETCH(QString, message);

    QProcess exporter;
    exporter.start(VDRS_EXPORTER,
                   {"--web.listen-address", "127.0.0.1:0", "--router.listen-address", "127.0.0.1:0",
                    "--web.config.file", file});
    // Also false when the program could not be started, or when it accepted the file and went on
    // running until the timeout.
    QVERIFY(exporter.waitForFinished(Timeout));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(exporter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(exporter.exitCode(), 1);
    // Compares the whole of standard error, so an extra warning or a second line fails the test
    // too.
    QCOMPARE(QString::fromUtf8(exporter.readAllStandardError()),
             "vdrs-exporter: " + message + '\n');
}

// Creates a QCoreApplication, which the sockets need, without asking for a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_WebConfig)
#include "tst_webconfig.moc"

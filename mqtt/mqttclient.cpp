#include "mqttclient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QtDebug>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <netdb.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr int FirstRetryMs = 1000;
constexpr int LongestRetryMs = 60000;
// A broker that takes the connection but does not answer is given up after this, before
// libmosquitto's own keep-alive check would call it a lost keep-alive.
constexpr int ConnectTimeoutMs = 20000;

// A new random client id and a clean session each time: nothing the broker kept for an earlier
// run is wanted, and two exporters on one host must not push each other off. A fresh instance
// for every attempt also spares us libmosquitto 2.0.11's answer to every reconnection of an
// instance that takes the system's certificate authorities: "invalid arguments".
mosquitto *newSession(const MqttSettings &settings, const QByteArray &willTopic,
                      const QByteArray &willPayload)
{
    // The client is named as user data only once the session is handed over to its thread.
    mosquitto *session = mosquitto_new(nullptr, true, nullptr);
    mosquitto_will_set(session, willTopic.constData(), int(willPayload.size()),
                       willPayload.constData(), 1, true);
    if (!settings.username.isEmpty()) {
        const QByteArray password = settings.password;
        mosquitto_username_pw_set(session, settings.username.toUtf8().constData(),
                                  password.isNull() ? nullptr : password.constData());
    }
    if (settings.tls) {
        if (settings.caFile.isEmpty())
            mosquitto_int_option(session, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            mosquitto_tls_set(session, QFile::encodeName(settings.caFile).constData(), nullptr,
                              nullptr, nullptr, nullptr);
    }
    return session;
}

// Why the TLS handshake failed: the certificate's own fault is more use to whoever reads this than
// OpenSSL's "certificate verify failed", which libmosquitto logged.
QString tlsFailure(mosquitto *session, const QString &logged)
{
    const auto *ssl = session ? static_cast<const SSL *>(mosquitto_ssl_get(session)) : nullptr;
    const long verdict = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verdict != X509_V_OK)
        return QStringLiteral("TLS failure: certificate not accepted: %1")
            .arg(QString::fromUtf8(X509_verify_cert_error_string(verdict)));
    return QStringLiteral("TLS failure: %1")
        .arg(logged.isEmpty() ? QStringLiteral("handshake failed") : logged);
}

} // namespace

// One connection attempt, shared by the client and the thread that makes it.
struct MqttClient::Attempt
{
    // Fixed before the thread starts.
    MqttSettings settings;
    QByteArray willTopic;
    QByteArray willPayload;

    std::mutex mutex;
    MqttClient *client = nullptr; // null once the client no longer waits for this attempt
    mosquitto *session = nullptr; // made, not yet taken over by the client
    int result = MOSQ_ERR_SUCCESS;
    QString failure; // why it failed, when the reason is only known on that thread
};

MqttClient::MqttClient(const MqttSettings &settings, const QString &willTopic,
                       const QByteArray &willPayload, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , willTopic(willTopic.toUtf8())
    , willPayload(willPayload)
{
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });

    keepAliveTimer.setInterval(1000);
    connect(&keepAliveTimer, &QTimer::timeout, this, &MqttClient::keepAlive);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &MqttClient::connectToBroker);
}

MqttClient::~MqttClient()
{
    abandonAttempt();
    dropSession();
}

void MqttClient::start()
{
    connectToBroker();
}

void MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    if (!connectedNow)
        return;
    const int result = mosquitto_publish(mosq, nullptr, topic.toUtf8().constData(),
                                         int(payload.size()), payload.constData(), 1, retain);
    if (result == MOSQ_ERR_NO_CONN || result == MOSQ_ERR_CONN_LOST) {
        lose(result);
        return;
    }
    if (result != MOSQ_ERR_SUCCESS)
        qWarning().noquote()
            << QStringLiteral("MQTT: cannot publish on %1: %2").arg(topic, describe(result));
    updateWriteInterest();
}

void MqttClient::subscribe(const QString &topic)
{
    subscriptions.append(topic);
    subscribeOnce(topic);
}

void MqttClient::subscribeOnce(const QString &filter)
{
    if (!connectedNow)
        return;
    mosquitto_subscribe(mosq, nullptr, filter.toUtf8().constData(), 1);
    updateWriteInterest();
}

void MqttClient::unsubscribe(const QString &filter)
{
    if (!connectedNow)
        return;
    mosquitto_unsubscribe(mosq, nullptr, filter.toUtf8().constData());
    updateWriteInterest();
}

void MqttClient::stop(const QByteArray &lastWords, int timeoutMs)
{
    stopping = true;
    retryTimer.stop();
    keepAliveTimer.stop();
    abandonAttempt();
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    if (!connectedNow)
        return;
    mosquitto_publish(mosq, nullptr, willTopic.constData(), int(lastWords.size()),
                      lastWords.constData(), 1, true);
    mosquitto_disconnect(mosq);
    // The event loop may not run again: write here until the goodbye is out.
    const QDeadlineTimer deadline(timeoutMs);
    while (mosquitto_socket(mosq) >= 0 && !deadline.hasExpired()) {
        if (mosquitto_loop(mosq, 50, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    connectedNow = false;
}

void MqttClient::connectToBroker()
{
    if (stopping || pending)
        return;
    dropSession();
    refusal = 0;
    tlsProblem.clear();
    pending = std::make_shared<Attempt>();
    pending->settings = settings;
    pending->willTopic = willTopic;
    pending->willPayload = willPayload;
    pending->client = this;
    try {
        std::thread(&MqttClient::attempt, pending).detach();
    } catch (const std::system_error &error) {
        pending.reset();
        const QString why = QString::fromLocal8Bit(error.what());
        complain(why,
                 QStringLiteral("MQTT: cannot connect to %1:%2: no thread for the attempt: %3")
                     .arg(settings.host)
                     .arg(settings.port)
                     .arg(why));
        retryLater();
    }
}

void MqttClient::attempt(std::shared_ptr<Attempt> attempt)
{
    const MqttSettings &settings = attempt->settings;
    mosquitto *session = newSession(settings, attempt->willTopic, attempt->willPayload);
    // A handshake over loopback may fail before the call returns.
    QString tlsProblem;
    mosquitto_user_data_set(session, &tlsProblem);
    mosquitto_log_callback_set(session,
                               [](mosquitto *, void *problem, int level, const char *text) {
                                   if (problem && level == MOSQ_LOG_ERR)
                                       *static_cast<QString *>(problem) = QString::fromUtf8(text);
                               });
    // Resolves the name and starts the TCP and TLS handshakes without waiting for them.
    const int result = mosquitto_connect_async(session, settings.host.toUtf8().constData(),
                                               settings.port, KeepAliveSeconds);
    const int error = errno;
    mosquitto_user_data_set(session, nullptr);
    QString failure;
    if (result == MOSQ_ERR_EAI)
        failure = QStringLiteral("name lookup failed: %1")
                      .arg(QString::fromLocal8Bit(gai_strerror(error)));
    else if (result == MOSQ_ERR_ERRNO)
        failure = qt_error_string(error);
    else if (result == MOSQ_ERR_TLS)
        failure = tlsFailure(session, tlsProblem);

    const std::lock_guard<std::mutex> lock(attempt->mutex);
    if (!attempt->client) {
        mosquitto_destroy(session);
        return;
    }
    attempt->session = session;
    attempt->result = result;
    attempt->failure = failure;
    // The client cannot go away while the lock is held: it abandons the attempt first.
    QMetaObject::invokeMethod(attempt->client, &MqttClient::attempted, Qt::QueuedConnection);
}

void MqttClient::attempted()
{
    if (!pending)
        return; // abandoned while the news was on its way
    int result = MOSQ_ERR_SUCCESS;
    QString failure;
    {
        const std::lock_guard<std::mutex> lock(pending->mutex);
        mosq = pending->session;
        pending->session = nullptr;
        result = pending->result;
        failure = pending->failure;
    }
    pending.reset();
    mosquitto_user_data_set(mosq, this);
    mosquitto_connect_callback_set(mosq, &MqttClient::onConnect);
    mosquitto_message_callback_set(mosq, &MqttClient::onMessage);
    mosquitto_log_callback_set(mosq, &MqttClient::onLog);
    if (result != MOSQ_ERR_SUCCESS) {
        lose(result, failure);
        return;
    }
    connecting.start();
    watchSocket();
}

void MqttClient::abandonAttempt()
{
    // The attempt's thread may hold the last other reference, and lets go of it any time.
    const std::shared_ptr<Attempt> attempt = std::move(pending);
    if (!attempt)
        return;
    const std::lock_guard<std::mutex> lock(attempt->mutex);
    attempt->client = nullptr;
    if (attempt->session)
        mosquitto_destroy(attempt->session);
    attempt->session = nullptr;
}

void MqttClient::dropSession()
{
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    if (mosq)
        mosquitto_destroy(mosq);
    mosq = nullptr;
}

void MqttClient::watchSocket()
{
    delete readNotifier;
    delete writeNotifier;
    const int fd = mosquitto_socket(mosq);
    readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &MqttClient::readSocket);
    connect(writeNotifier, &QSocketNotifier::activated, this, &MqttClient::writeSocket);
    keepAliveTimer.start();
    updateWriteInterest();
}

void MqttClient::readSocket()
{
    const int result = mosquitto_loop_read(mosq, 1);
    if (result != MOSQ_ERR_SUCCESS) {
        lose(result);
        return;
    }
    updateWriteInterest();
}

void MqttClient::writeSocket()
{
    const int result = mosquitto_loop_write(mosq, 1);
    if (result != MOSQ_ERR_SUCCESS) {
        lose(result);
        return;
    }
    updateWriteInterest();
}

void MqttClient::keepAlive()
{
    // Besides pings, reading here catches bytes that TLS buffered inside the library, of which
    // the socket says nothing.
    int result = mosquitto_loop_misc(mosq);
    if (result == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq) >= 0)
        result = mosquitto_loop_read(mosq, 1);
    if (result != MOSQ_ERR_SUCCESS && result != MOSQ_ERR_NO_CONN) {
        lose(result);
        return;
    }
    if (mosquitto_socket(mosq) < 0) {
        lose(MOSQ_ERR_CONN_LOST);
        return;
    }
    if (!connectedNow && connecting.hasExpired(ConnectTimeoutMs)) {
        lose(MOSQ_ERR_TIMEOUT);
        return;
    }
    updateWriteInterest();
}

void MqttClient::updateWriteInterest()
{
    if (writeNotifier)
        writeNotifier->setEnabled(mosquitto_want_write(mosq));
}

void MqttClient::lose(int result, const QString &failure)
{
    const QString why = failure.isEmpty() ? describe(result) : failure;
    if (stopping)
        return;
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    keepAliveTimer.stop();
    if (mosquitto_socket(mosq) >= 0)
        mosquitto_disconnect(mosq);
    const bool wasConnected = connectedNow;
    connectedNow = false;
    // Which detail of a failed TLS handshake libmosquitto leaves us varies from one attempt to
    // the next; it is the same failure all the same.
    const QString reason = result == MOSQ_ERR_TLS ? QStringLiteral("TLS") : why;
    complain(reason,
             QStringLiteral("MQTT: %1 %2:%3: %4")
                 .arg(wasConnected ? QStringLiteral("lost the connection to")
                                   : QStringLiteral("cannot connect to"),
                      settings.host)
                 .arg(settings.port)
                 .arg(why));
    if (wasConnected)
        emit disconnected();
    retryLater();
}

void MqttClient::retryLater()
{
    retryDelayMs = retryDelayMs == 0 ? FirstRetryMs : qMin(retryDelayMs * 2, LongestRetryMs);
    retryTimer.start(retryDelayMs);
}

QString MqttClient::describe(int result) const
{
    switch (result) {
    case MOSQ_ERR_ERRNO:
        return qt_error_string(errno);
    case MOSQ_ERR_CONN_REFUSED:
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
        if (refusal != 0)
            return QStringLiteral("refused by the broker: %1")
                .arg(QString::fromUtf8(mosquitto_connack_string(refusal)));
        return QStringLiteral("the broker closed the connection");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("keep-alive lost: no answer from the broker within %1 s")
            .arg(KeepAliveSeconds * 3 / 2);
    case MOSQ_ERR_TIMEOUT:
        return QStringLiteral("time-out: no answer from the broker within %1 s")
            .arg(ConnectTimeoutMs / 1000);
    case MOSQ_ERR_TLS:
        return tlsFailure(mosq, tlsProblem);
    default:
        return QString::fromUtf8(mosquitto_strerror(result));
    }
}

void MqttClient::complain(const QString &reason, const QString &message)
{
    if (reason == lastComplaint)
        return;
    lastComplaint = reason;
    qWarning().noquote() << message;
}

void MqttClient::onConnect(mosquitto *session, void *self, int result)
{
    auto *client = static_cast<MqttClient *>(self);
    if (result != 0) {
        // The broker refused us (a wrong password, say) and closes the connection itself; the
        // reason is given when it does.
        client->refusal = result;
        return;
    }
    // libmosquitto holds a lock of its own while it calls us, which publishing takes in another
    // order: what the connection brings is done once the call is over.
    QMetaObject::invokeMethod(
        client,
        [client, session] {
            // Unless the connection was lost meanwhile.
            if (client->mosq == session && client->readNotifier && !client->stopping)
                client->accepted();
        },
        Qt::QueuedConnection);
}

void MqttClient::accepted()
{
    connectedNow = true;
    retryDelayMs = 0;
    lastComplaint.clear();
    qInfo().noquote()
        << QStringLiteral("MQTT: connected to %1:%2").arg(settings.host).arg(settings.port);
    for (const QString &topic : std::as_const(subscriptions))
        mosquitto_subscribe(mosq, nullptr, topic.toUtf8().constData(), 1);
    updateWriteInterest();
    emit connected();
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    emit client->messageReceived(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
        message->retain);
}

void MqttClient::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (!self || level != MOSQ_LOG_ERR)
        return;
    // OpenSSL's reasons, e.g. "OpenSSL Error[0]: error:0A000086:SSL routines::certificate
    // verify failed": the last one is the most specific.
    static_cast<MqttClient *>(self)->tlsProblem = QString::fromUtf8(text);
}

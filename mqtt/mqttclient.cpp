#include "mqttclient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QtDebug>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr int FirstRetryMs = 1000;
constexpr int LongestRetryMs = 60000;
// A broker that takes the connection but does not answer is given up after this.
constexpr int ConnectTimeoutMs = 30000;

QString reason(int result)
{
    if (result == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(result));
}

} // namespace

MqttClient::MqttClient(const MqttSettings &settings, const QString &willTopic,
                       const QByteArray &willPayload, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , willTopic(willTopic.toUtf8())
{
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });

    // A new random client id and a clean session each time: nothing the broker kept for an
    // earlier run is wanted, and two exporters on one host must not push each other off.
    mosq = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq, &MqttClient::onConnect);
    mosquitto_message_callback_set(mosq, &MqttClient::onMessage);
    mosquitto_will_set(mosq, this->willTopic.constData(), int(willPayload.size()),
                       willPayload.constData(), 1, true);
    if (!settings.username.isEmpty()) {
        const QByteArray password = settings.password;
        mosquitto_username_pw_set(mosq, settings.username.toUtf8().constData(),
                                  password.isNull() ? nullptr : password.constData());
    }
    if (settings.tls) {
        if (settings.caFile.isEmpty())
            mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            mosquitto_tls_set(mosq, QFile::encodeName(settings.caFile).constData(), nullptr,
                              nullptr, nullptr, nullptr);
    }

    keepAliveTimer.setInterval(1000);
    connect(&keepAliveTimer, &QTimer::timeout, this, &MqttClient::keepAlive);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &MqttClient::connectToBroker);
}

MqttClient::~MqttClient()
{
    delete readNotifier;
    delete writeNotifier;
    mosquitto_destroy(mosq);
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
            << QStringLiteral("MQTT: cannot publish on %1: %2").arg(topic, reason(result));
    updateWriteInterest();
}

void MqttClient::subscribe(const QString &topic)
{
    subscriptions.append(topic);
    if (connectedNow) {
        mosquitto_subscribe(mosq, nullptr, topic.toUtf8().constData(), 1);
        updateWriteInterest();
    }
}

void MqttClient::stop(const QByteArray &lastWords, int timeoutMs)
{
    stopping = true;
    retryTimer.stop();
    keepAliveTimer.stop();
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
    if (stopping)
        return;
    const int result = mosquitto_connect_async(mosq, settings.host.toUtf8().constData(),
                                               settings.port, KeepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS) {
        qWarning().noquote() << QStringLiteral("MQTT: cannot reach %1:%2: %3")
                                    .arg(settings.host)
                                    .arg(settings.port)
                                    .arg(reason(result));
        retryLater();
        return;
    }
    connecting.start();
    watchSocket();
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

void MqttClient::lose(int result)
{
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
    qWarning().noquote() << QStringLiteral("MQTT: connection to %1:%2 %3: %4")
                                .arg(settings.host)
                                .arg(settings.port)
                                .arg(wasConnected ? QStringLiteral("lost")
                                                  : QStringLiteral("failed"))
                                .arg(reason(result));
    if (wasConnected)
        emit disconnected();
    retryLater();
}

void MqttClient::retryLater()
{
    retryDelayMs = retryDelayMs == 0 ? FirstRetryMs : qMin(retryDelayMs * 2, LongestRetryMs);
    retryTimer.start(retryDelayMs);
}

void MqttClient::onConnect(mosquitto *, void *self, int result)
{
    auto *client = static_cast<MqttClient *>(self);
    if (result != 0) {
        // The broker refused us (a wrong password, say); it closes the connection itself.
        qWarning().noquote() << QStringLiteral("MQTT: %1:%2 refused the connection: %3")
                                    .arg(client->settings.host)
                                    .arg(client->settings.port)
                                    .arg(QString::fromUtf8(mosquitto_connack_string(result)));
        return;
    }
    client->connectedNow = true;
    client->retryDelayMs = 0;
    qInfo().noquote() << QStringLiteral("MQTT: connected to %1:%2")
                             .arg(client->settings.host)
                             .arg(client->settings.port);
    for (const QString &topic : std::as_const(client->subscriptions))
        mosquitto_subscribe(client->mosq, nullptr, topic.toUtf8().constData(), 1);
    emit client->connected();
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    emit client->messageReceived(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

#ifndef MQTTCLIENT_H
#define MQTTCLIENT_H

#include "mqttsettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

// One connection to the MQTT broker through libmosquitto, driven by the Qt event loop: the
// library's socket sits under socket notifiers, and a timer keeps the connection alive. It
// connects in the background and, when the broker cannot be reached or drops the connection,
// tries again after a delay that doubles up to a minute. Nothing is queued while it is not
// connected: whoever publishes learns of every new connection through connected() and
// publishes the current state again then.
class MqttClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(MqttClient)

public:
    // The broker publishes willPayload, retained, on willTopic when the connection breaks
    // without a goodbye: the process was killed or the network went away.
    MqttClient(const MqttSettings &settings, const QString &willTopic,
               const QByteArray &willPayload, QObject *parent = nullptr);
    ~MqttClient() override;

    void start();
    bool isConnected() const { return connectedNow; }

    // Sent at once while connected, dropped otherwise.
    void publish(const QString &topic, const QByteArray &payload, bool retain);
    // Subscribed again on every connection.
    void subscribe(const QString &topic);
    // Publishes lastWords on the will topic, says goodbye to the broker and waits up to
    // timeoutMs for both to be written, so that a clean stop does not look like a crash.
    void stop(const QByteArray &lastWords, int timeoutMs = 2000);

signals:
    void connected();
    void disconnected();
    void messageReceived(const QString &topic, const QByteArray &payload);

private:
    static void onConnect(mosquitto *, void *self, int result);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    void connectToBroker();
    void watchSocket();
    void readSocket();
    void writeSocket();
    void keepAlive();
    void updateWriteInterest();
    // Forgets the socket and tries again later; result is libmosquitto's reason.
    void lose(int result);
    void retryLater();

    const MqttSettings settings;
    const QByteArray willTopic;
    mosquitto *mosq = nullptr;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QTimer keepAliveTimer;
    QTimer retryTimer;
    QElapsedTimer connecting;
    int retryDelayMs = 0;
    bool connectedNow = false;
    bool stopping = false;
    QStringList subscriptions;
};

#endif // MQTTCLIENT_H

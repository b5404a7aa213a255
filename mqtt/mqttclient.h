#ifndef MQTTCLIENT_H
#define MQTTCLIENT_H

#include "mqttsettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

// One connection to the MQTT broker through libmosquitto, driven by the Qt event loop: the
// library's socket sits under socket notifiers, and a timer keeps the connection alive. When the
// broker cannot be reached or drops the connection, it tries again after a delay that doubles up
// to a minute, and says why once for each new reason. Nothing is queued while it is not
// connected: whoever publishes learns of every new connection through connected() and publishes
// the current state again then.
//
// libmosquitto looks the broker's name up inside mosquitto_connect_async(), with nothing to
// interrupt it, so every attempt starts on a short-lived thread of its own, which hands the
// session over once the name is resolved and the TCP connection under way. The thread that
// owns this client never waits for a name server, a TCP handshake or a TLS handshake, and an
// attempt still waiting for a name server is simply left behind when the client stops.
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
    // For this connection only, e.g. to read what is retained under the filter.
    void subscribeOnce(const QString &filter);
    void unsubscribe(const QString &filter);
    // Publishes lastWords on the will topic, says goodbye to the broker and waits up to
    // timeoutMs for both to be written, so that a clean stop does not look like a crash.
    void stop(const QByteArray &lastWords, int timeoutMs = 2000);

signals:
    void connected();
    void disconnected();
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);

private:
    struct Attempt;

    static void onConnect(mosquitto *, void *self, int result);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);
    static void attempt(std::shared_ptr<Attempt> attempt);

    void connectToBroker();
    void attempted();
    void accepted();
    void abandonAttempt();
    void watchSocket();
    void readSocket();
    void writeSocket();
    void keepAlive();
    void updateWriteInterest();
    // Forgets the socket and tries again later; result is libmosquitto's reason, failure what
    // went wrong in words when more is known than the result says.
    void lose(int result, const QString &failure = QString());
    void retryLater();
    void dropSession();
    QString describe(int result) const;
    // Says why once, not again while the next attempts fail for the same reason.
    void complain(const QString &reason, const QString &message);

    const MqttSettings settings;
    const QByteArray willTopic;
    const QByteArray willPayload;
    mosquitto *mosq = nullptr;
    std::shared_ptr<Attempt> pending; // the attempt under way on its own thread
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QTimer keepAliveTimer;
    QTimer retryTimer;
    QElapsedTimer connecting;
    int retryDelayMs = 0;
    bool connectedNow = false;
    bool stopping = false;
    int refusal = 0; // the broker's CONNACK code when it turned the connection away
    QString tlsProblem; // what libmosquitto said about the last TLS failure
    QString lastComplaint; // the reason last complained of
    QStringList subscriptions;
};

#endif // MQTTCLIENT_H

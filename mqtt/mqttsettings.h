#ifndef MQTTSETTINGS_H
#define MQTTSETTINGS_H

#include <QByteArray>
#include <QCommandLineOption>
#include <QString>

#include <chrono>
#include <optional>

class QCommandLineParser;
class QProcessEnvironment;

// How the exporter reaches the MQTT broker and what it publishes there.
struct MqttSettings
{
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile; // empty: the system's certificate authorities
    QString username;
    QByteArray password; // read from a file, never from the command line
    QString topicPrefix = QStringLiteral("vdrs");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    std::chrono::milliseconds interval {10000};
    QString connectedState = QStringLiteral("verbunden");
};

// The --mqtt.* options. MQTT is off unless --mqtt.broker is given.
class MqttOptions
{
public:
    void addTo(QCommandLineParser &parser) const;

    // The settings the parsed options describe, or nothing when MQTT is off. A bad value makes
    // *error say which option is wrong and why, and nothing is returned either. A relative
    // password file is looked for in $CREDENTIALS_DIRECTORY when that is set (systemd's
    // LoadCredential=), otherwise in the working directory.
    std::optional<MqttSettings> read(const QCommandLineParser &parser,
                                     const QProcessEnvironment &environment, QString *error) const;

private:
    const QCommandLineOption broker {
        QStringLiteral("mqtt.broker"),
        QStringLiteral("Publish every router to this MQTT broker for Home Assistant: "
                       "mqtt://host[:port] (port 1883 by default) or mqtts://host[:port] (TLS, "
                       "port 8883). Off unless given."),
        QStringLiteral("url")};
    const QCommandLineOption caFile {
        QStringLiteral("mqtt.ca-file"),
        QStringLiteral("Certificate authority that signed an mqtts:// broker's certificate "
                       "(default: the system's authorities)."),
        QStringLiteral("file")};
    const QCommandLineOption username {QStringLiteral("mqtt.username"),
                                       QStringLiteral("User name at the broker."),
                                       QStringLiteral("name")};
    const QCommandLineOption passwordFile {
        QStringLiteral("mqtt.password-file"),
        QStringLiteral("File holding the broker password; a relative name is looked for in "
                       "$CREDENTIALS_DIRECTORY (systemd's LoadCredential=) when that is set."),
        QStringLiteral("file")};
    const QCommandLineOption topicPrefix {
        QStringLiteral("mqtt.topic-prefix"),
        QStringLiteral("First level of the exporter's own topics (default: vdrs)."),
        QStringLiteral("prefix"), QStringLiteral("vdrs")};
    const QCommandLineOption discoveryPrefix {
        QStringLiteral("mqtt.discovery-prefix"),
        QStringLiteral("Home Assistant's discovery prefix (default: homeassistant)."),
        QStringLiteral("prefix"), QStringLiteral("homeassistant")};
    const QCommandLineOption interval {
        QStringLiteral("mqtt.interval"),
        QStringLiteral("Publish a router's values at most this often, e.g. 10s, 1m or 500ms "
                       "(default: 10s); a change of its connection state goes out at once."),
        QStringLiteral("duration"), QStringLiteral("10s")};
    const QCommandLineOption connectedState {
        QStringLiteral("mqtt.connected-state"),
        QStringLiteral("The router's state text that means it is connected (default: "
                       "verbunden)."),
        QStringLiteral("text"), QStringLiteral("verbunden")};
};

#endif // MQTTSETTINGS_H

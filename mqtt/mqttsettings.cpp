/*
 * Registers the --mqtt.* options with the command line parser and turns what was given into
 * MqttSettings. addTo() has to run before the parser processes the arguments, and read()
 * afterwards. Reading stops at the first value that fails its check, so the caller gets either
 * complete settings or nothing. An empty error beside an empty result means that no broker was
 * named; a filled one says which option was wrong.
 */
#include "mqttsettings.h"

#include "commandline.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QUrl>

namespace {

// A topic level that publishing can use: no wildcards, not empty, no NUL.
bool isTopicPrefix(const QString &prefix)
{
    // Slashes inside are fine, so "home/net" passes, while "/home", "home/" and "home/+" do not.
    return !prefix.isEmpty() && !prefix.contains(QLatin1Char('+'))
        && !prefix.contains(QLatin1Char('#')) && !prefix.contains(QChar(0))
        && !prefix.startsWith(QLatin1Char('/')) && !prefix.endsWith(QLatin1Char('/'));
}

} // namespace

void MqttOptions::addTo(QCommandLineParser &parser) const
{
    parser.addOptions({broker, caFile, username, passwordFile, topicPrefix, discoveryPrefix,
                       interval, connectedState});
}

std::optional<MqttSettings> MqttOptions::read(const QCommandLineParser &parser,
                                              const QProcessEnvironment &environment,
                                              QString *error) const
{
    const auto fail = [error](const QString &message) {
        *error = message;
        return std::nullopt;
    };
    // Cleared first, because a message left from earlier would make a run without a broker look
    // like a failed one.
    error->clear();
    if (!parser.isSet(broker)) {
        // An option that would have no effect without a broker is reported rather than silently
        // ignored.
        for (const QCommandLineOption *option : {&caFile, &username, &passwordFile, &topicPrefix,
                                                 &discoveryPrefix, &interval, &connectedState}) {
            if (parser.isSet(*option))
                return fail(
                    QStringLiteral("--%1 needs --mqtt.broker").arg(option->names().constFirst()));
        }
        return std::nullopt;
    }

    MqttSettings settings;
    const QUrl url(parser.value(broker), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))
        || url.host().isEmpty() || !url.userInfo().isEmpty()
        || !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery()
        || url.hasFragment())
        return fail(QStringLiteral("--mqtt.broker expects mqtt://host[:port] or "
                                   "mqtts://host[:port], not '%1'")
                        .arg(parser.value(broker)));
    settings.host = url.host();
    settings.tls = scheme == QLatin1String("mqtts");
    settings.port = url.port(settings.tls ? 8883 : 1883);
    // QUrl takes 0 as a valid port, whereas one above 65535 already made the URL invalid.
    if (settings.port == 0)
        return fail(QStringLiteral("--mqtt.broker needs a port from 1 to 65535"));

    if (parser.isSet(caFile)) {
        if (!settings.tls)
            return fail(QStringLiteral("--mqtt.ca-file needs an mqtts:// broker"));
        settings.caFile = parser.value(caFile);
        if (!QFile::exists(settings.caFile))
            return fail(QStringLiteral("--mqtt.ca-file: no such file '%1'").arg(settings.caFile));
    }

    settings.username = parser.value(username);
    if (parser.isSet(passwordFile)) {
        if (settings.username.isEmpty())
            return fail(QStringLiteral("--mqtt.password-file needs --mqtt.username"));
        QString path = parser.value(passwordFile);
        // systemd sets this variable for services that are passed credentials. With it set to
        // /run/c, "pw" is read from /run/c/pw; an absolute path stays as it is, and without the
        // variable a relative one starts at the working directory.
        const QString credentials = environment.value(QStringLiteral("CREDENTIALS_DIRECTORY"));
        if (QDir::isRelativePath(path) && !credentials.isEmpty())
            path = QDir(credentials).filePath(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("--mqtt.password-file: cannot read '%1': %2")
                            .arg(path, file.errorString()));
        settings.password = file.readAll();
        // Files written by editors and `echo` end in a line break that is not part of it.
        while (settings.password.endsWith('\n') || settings.password.endsWith('\r'))
            settings.password.chop(1);
        // Trailing line breaks are gone by now, so one still found means a second line. The
        // password goes to libmosquitto as a C string, which a NUL would cut short.
        if (settings.password.contains('\0') || settings.password.contains('\n'))
            return fail(QStringLiteral("--mqtt.password-file: '%1' must hold the password "
                                       "alone on one line")
                            .arg(path));
    }

    settings.topicPrefix = parser.value(topicPrefix);
    settings.discoveryPrefix = parser.value(discoveryPrefix);
    // Without the option, value() returns its default, so defaults go through the same check.
    for (const auto &[option, value] : {std::pair {&topicPrefix, settings.topicPrefix},
                                        std::pair {&discoveryPrefix, settings.discoveryPrefix}}) {
        if (!isTopicPrefix(value))
            return fail(QStringLiteral("--%1 expects topic levels without + or # and without "
                                       "a leading or trailing /, not '%2'")
                            .arg(option->names().constFirst(), value));
    }

    const std::optional<std::chrono::milliseconds> every
        = CommandLine::duration(parser.value(interval), std::chrono::hours(24));
    if (!every)
        return fail(QStringLiteral("--mqtt.interval expects a duration up to a day such as "
                                   "10s, 1m or 500ms, not '%1'")
                        .arg(parser.value(interval)));
    settings.interval = *every;

    settings.connectedState = parser.value(connectedState);
    return settings;
}

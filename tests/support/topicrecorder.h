#ifndef TOPICRECORDER_H
#define TOPICRECORDER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <mosquitto.h>

#include <mutex>

// A subscriber that keeps every message it receives, run by libmosquitto's own thread so that
// it goes on receiving while a test waits.
class TopicRecorder
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    TopicRecorder(quint16 port, const QString &filter)
        : filter(filter.toUtf8())
    {
        mosquitto_lib_init();
        mosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(mosq, [](mosquitto *m, void *self, int result) {
            if (result == 0)
                mosquitto_subscribe(m, nullptr, static_cast<TopicRecorder *>(self)->filter, 1);
        });
        mosquitto_subscribe_callback_set(mosq, [](mosquitto *, void *self, int, int, const int *) {
            auto *recorder = static_cast<TopicRecorder *>(self);
            const std::lock_guard<std::mutex> lock(recorder->mutex);
            recorder->subscribed = true;
        });
        mosquitto_message_callback_set(
            mosq, [](mosquitto *, void *self, const mosquitto_message *message) {
                auto *recorder = static_cast<TopicRecorder *>(self);
                const std::lock_guard<std::mutex> lock(recorder->mutex);
                recorder->messages.append(
                    {QString::fromUtf8(message->topic),
                     QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                     message->retain});
            });
        mosquitto_connect(mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq);
    }

    ~TopicRecorder()
    {
        // The thread ends by itself after the goodbye; cancelling it could leave a message that
        // it was handing over half freed.
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, false);
        mosquitto_destroy(mosq);
    }

    bool isSubscribed()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return subscribed;
    }

    QList<Message> all()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

    QList<Message> on(const QString &topic)
    {
        QList<Message> found;
        for (const Message &message : all()) {
            if (message.topic == topic)
                found.append(message);
        }
        return found;
    }

    // The last payload on the topic, or a null array when nothing came.
    QByteArray last(const QString &topic)
    {
        const QList<Message> found = on(topic);
        return found.isEmpty() ? QByteArray() : found.constLast().payload;
    }

    int count(const QString &topic) { return int(on(topic).size()); }

    // The topics the broker holds a retained message on: all of them have come once a message
    // published after subscribing has.
    static QStringList retainedTopics(quint16 port)
    {
        TopicRecorder recorder(port, QStringLiteral("#"));
        if (!QTest::qWaitFor([&] { return recorder.isSubscribed(); }, 5000))
            return {QStringLiteral("(not subscribed)")};
        const char *end = "vdrs-test/end-of-retained";
        mosquitto_publish(recorder.mosq, nullptr, end, 0, nullptr, 1, false);
        if (!QTest::qWaitFor([&] { return recorder.count(QString::fromLatin1(end)) > 0; }, 5000))
            return {QStringLiteral("(no end of the retained messages)")};
        QStringList topics;
        for (const Message &message : recorder.all()) {
            if (message.retained && !message.payload.isEmpty() && !topics.contains(message.topic))
                topics.append(message.topic);
        }
        topics.sort();
        return topics;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        messages.clear();
    }

private:
    const QByteArray filter;
    mosquitto *mosq = nullptr;
    std::mutex mutex;
    bool subscribed = false;
    QList<Message> messages;
};

#endif // TOPICRECORDER_H

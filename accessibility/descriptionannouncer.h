#ifndef DESCRIPTIONANNOUNCER_H
#define DESCRIPTIONANNOUNCER_H

class QAccessibleEvent;

// Tells a screen reader of a changed description together with the new text. Qt's bridge to
// AT-SPI (Qt 6.4) sends the object in place of the text, and Orca, which speaks the new
// description of the object in focus from the event alone, then says nothing: a value in focus
// that goes old would not be heard to. Installed as Qt's handler of accessibility events in
// place of the platform's, it takes over the description changes and hands every other event on;
// a handler installed after it, such as a throttle, hands it what it lets through. Only one may
// exist at a time.
class DescriptionAnnouncer
{
public:
    DescriptionAnnouncer();
    ~DescriptionAnnouncer();
    DescriptionAnnouncer(const DescriptionAnnouncer &) = delete;
    DescriptionAnnouncer &operator=(const DescriptionAnnouncer &) = delete;

private:
    static void receive(QAccessibleEvent *event);
};

#endif // DESCRIPTIONANNOUNCER_H

/*
 * Checks the monitor's icon and window class, first inside the test process and then on the real
 * program. Free functions in the unnamed namespace fetch both sides of a comparison: the artwork
 * and desktop entry from the resources directory, and icons or raw window properties from Qt or
 * the X server. Images go through one conversion before they are compared, so a file, a pixmap and
 * a property's pixels meet in the same format. The last test starts the program on an Xvfb
 * display, polls over its own xcb connection until the window is mapped, and then reads that
 * window's properties.
 */
#include "childprocess.h"
#include "programicon.h"
#include "vdrs.h"
#include "xvfbserver.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QtEndian>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

const QString iconsDir = QStringLiteral(VDRS_RESOURCES_DIR "/icons");

// Icons are compared premultiplied, as pixmaps hold them: translucent pixels then compare equal
// whatever way they took.
QImage comparable(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A file that is missing or unreadable yields a null image, not an error.
QImage iconFile(int size)
{
    return comparable(QImage(QStringLiteral("%1/%2x%2/vdrs.png").arg(iconsDir).arg(size)));
}

// QIcon scales pixmaps down but not up, so an icon lacking this size may give a smaller image,
// which then fails the comparison.
QImage iconImage(const QIcon &icon, int size)
{
    return comparable(icon.pixmap(QSize(size, size)).toImage());
}

// The value of a key of the desktop entry's main group, as a desktop reads it.
QString desktopEntryValue(const QString &key)
{
    // A missing file, group or key gives an empty string, so a caller has to check for that before
    // comparing.
    QFile file(QStringLiteral(VDRS_RESOURCES_DIR "/vdrs.desktop"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    bool inMainGroup = false;
    QString line;
    while (stream.readLineInto(&line)) {
        // A group header switches the flag on or off, so a key of the same name in an action's
        // group is passed over. The '=' belongs to the prefix: looking for Name matches "Name=x"
        // but neither "Name[de]=x" nor "NameX=x".
        if (line.startsWith(u'['))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return QString();
}

// A minimal icon theme with one fixed size, holding the given icons as plain squares.
void writeIconTheme(const QString &root, const QString &name, const QMap<QString, QColor> &icons)
{
    const QString themeDir = root + u'/' + name;
    // A failing QVERIFY returns from this helper alone. The test is marked as failed, but its
    // caller carries on.
    QVERIFY(QDir().mkpath(themeDir + QStringLiteral("/48x48/apps")));
    QFile index(themeDir + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Text));
    // The index has to list the directory, or the icons in it are not found. Type=Fixed makes it
    // match size 48 alone.
    index.write("[Icon Theme]\nName=Test\nDirectories=48x48/apps\n\n"
                "[48x48/apps]\nSize=48\nType=Fixed\n");
    index.close();
    for (auto icon = icons.cbegin(); icon != icons.cend(); ++icon) {
        QImage square(48, 48, QImage::Format_ARGB32);
        square.fill(icon.value());
        QVERIFY(square.save(themeDir + QStringLiteral("/48x48/apps/") + icon.key() + ".png"));
    }
}

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// A window property of the X server in its raw bytes; empty if the window has none.
QByteArray windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type)
{
    // The length counts 32-bit units, not bytes. The maximum divided by 4 is 1073741823 units, or
    // 4294967292 bytes, which still fits 32 bits, so one request fetches the whole property. If
    // the property has another type than the one asked for, the server sends no value and the
    // result is empty.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, window, property, type, 0, std::numeric_limits<uint32_t>::max() / 4);
    // xcb allocates replies with malloc and leaves them to the caller, hence std::free as the
    // deleter. A failed request, for instance on a window that has just gone, gives a null reply.
    const Reply reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return QByteArray();
    // The bytes are copied, because the value lies inside the reply, which is freed on return.
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The 0 passed for only_if_exists makes the server create an unknown atom, so a name can be looked
// up before the monitor has used it. A failed request gives XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// 32-bit properties arrive in the client's byte order.
QList<quint32> cardinals(const QByteArray &bytes)
{
    QList<quint32> values;
    // Bytes that do not fill a whole value are left out: 10 bytes give two values. The byte array
    // promises no alignment for quint32, hence the unaligned read.
    for (qsizetype at = 0; at + qsizetype(sizeof(quint32)) <= bytes.size(); at += sizeof(quint32))
        values.append(qFromUnaligned<quint32>(bytes.constData() + at));
    return values;
}

// The mapped top-level window that the process of the given id owns; 0 while there is none.
xcb_window_t mappedWindowOf(xcb_connection_t *connection, qint64 pid)
{
    const xcb_atom_t pidAtom = internAtom(connection, "_NET_WM_PID");
    // The search covers the direct children of the first screen's root. A window that a window
    // manager had put into a frame would not be found.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // A window without the property gives an empty list and is skipped.
        const QList<quint32> owner
            = cardinals(windowProperty(connection, children[i], pidAtom, XCB_ATOM_CARDINAL));
        if (owner.size() != 1 || owner.first() != quint64(pid))
            continue;
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr),
            &std::free);
        // The window can vanish between the two requests, which leaves the reply null. A window
        // that exists but is not yet mapped is passed over too, so that the caller polls again.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return children[i];
    }
    return 0;
}

// The images of a _NET_WM_ICON property: width, height and that many ARGB pixels, repeated.
QList<QImage> iconImages(const QList<quint32> &data)
{
    QList<QImage> images;
    // One image takes two values plus its pixels: at 32 by 32 that is 2 + 1024, so the next header
    // is at index 1026.
    for (qsizetype at = 0; at + 2 <= data.size();) {
        const qsizetype width = data.at(at);
        const qsizetype height = data.at(at + 1);
        at += 2;
        // An empty or cut-off image ends the reading before any pixel is fetched beyond the list.
        // The images read so far are kept.
        if (width <= 0 || height <= 0 || data.size() - at < width * height)
            break;
        QImage image(int(width), int(height), QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, data.at(at++));
        }
        images.append(image);
    }
    return images;
}

} // namespace

// How the program presents itself to the desktop: its icon on every window, and a window class
// that the desktop entry names.
class tst_DesktopIntegration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls the function ending in _data first, then runs the test of the same name once
    // per row.
    void programIconIsTheCompiledInArtwork_data();
    void programIconIsTheCompiledInArtwork();
    void programIconIgnoresIconThemes_data();
    void programIconIgnoresIconThemes();
    void everyWindowShowsTheProgramIcon_data();
    void everyWindowShowsTheProgramIcon();
    void runningProgramMatchesItsDesktopEntry_data();
    void runningProgramMatchesItsDesktopEntry();
};

// No icon theme of this machine may stand in for the compiled-in icon.
void tst_DesktopIntegration::initTestCase()
{
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackSearchPaths({});
}

void tst_DesktopIntegration::programIconIsTheCompiledInArtwork_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("32 px") << 32;
    QTest::newRow("48 px") << 48;
    QTest::newRow("128 px") << 128;
}

void tst_DesktopIntegration::programIconIsTheCompiledInArtwork()
{
    QFETCH(int, size);
    const QIcon icon = programIcon();
    // Tested apart from the pixels, so that a missing size is reported as such and not as a scaled
    // image that differs.
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage expected = iconFile(size);
    // Two null images compare equal, so a missing file must not reach the comparison.
    QVERIFY(!expected.isNull());
    QCOMPARE(iconImage(icon, size), expected);
}

void tst_DesktopIntegration::programIconIgnoresIconThemes_data()
{
    QTest::addColumn<bool>("themeHasIcon");
    QTest::newRow("theme without the program's icon") << false;
    QTest::newRow("theme with the program's icon") << true;
}

// A theme's icon of the same name is not looked for: the compiled-in artwork is what every
// window carries.
void tst_DesktopIntegration::programIconIgnoresIconThemes()
{
    QFETCH(bool, themeHasIcon);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QMap<QString, QColor> icons {{QStringLiteral("other"), Qt::green}};
    if (themeHasIcon)
        icons.insert(QStringLiteral("vdrs"), QColor(200, 30, 40));
    writeIconTheme(root.path(), QStringLiteral("testtheme"), icons);

    const QStringList keptPaths = QIcon::themeSearchPaths();
    const QString keptTheme = QIcon::themeName();
    // A failing check returns early. The guard still puts back the theme settings, which are
    // shared by the whole process.
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeName(keptTheme);
        QIcon::setThemeSearchPaths(keptPaths);
    });
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("testtheme"));
    // The icon named other is in the theme in both rows, so finding it proves that the theme is in
    // use. Without this check, a theme that was never loaded would let the last comparison pass.
    QVERIFY(QIcon::hasThemeIcon(QStringLiteral("other")));
    QCOMPARE(QIcon::hasThemeIcon(QStringLiteral("vdrs")), themeHasIcon);

    // The theme's square is also 48 px, so the pixels, not the size, tell the two apart.
    QCOMPARE(iconImage(programIcon(), 48), iconFile(48));
}

void tst_DesktopIntegration::everyWindowShowsTheProgramIcon_data()
{
    QTest::addColumn<QString>("window");
    // Empty stands for the main window itself; the other rows hold the object name of the action
    // that opens the window.
    QTest::newRow("main window") << QString();
    QTest::newRow("scan window") << QStringLiteral("action_ShowScan");
    QTest::newRow("About dialog") << QStringLiteral("action_About");
}

// As the program's start sets it up.
void tst_DesktopIntegration::everyWindowShowsTheProgramIcon()
{
    QFETCH(QString, window);
    const QIcon keptIcon = QApplication::windowIcon();
    const auto restore = qScopeGuard([&] { QApplication::setWindowIcon(keptIcon); });
    // A window that sets no icon of its own reports the application's.
    QApplication::setWindowIcon(programIcon());
    const QImage expected = iconFile(48);

    VDRS monitor;
    monitor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&monitor));

    QImage shown;
    if (window.isEmpty()) {
        shown = iconImage(monitor.windowIcon(), 48);
    } else if (window == QLatin1String("action_ShowScan")) {
        monitor.findChild<QAction *>(window)->trigger();
        QTextEdit *scan = nullptr;
        // The scan window is recognised by its type among the top-level widgets. Hidden ones are
        // listed as well, hence the test for visibility.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QTextEdit *>(widget) && widget->isVisible())
                scan = static_cast<QTextEdit *>(widget);
        }
        QVERIFY(scan);
        shown = iconImage(scan->windowIcon(), 48);
    } else {
        // The dialog runs modally: it is looked at and closed from inside its own loop.
        bool seen = false;
        // Queued before the trigger, because that call does not return while the dialog is open.
        // The dialog's own event loop runs the timer.
        QTimer::singleShot(0, this, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            seen = true;
            shown = iconImage(dialog->windowIcon(), 48);
            dialog->close();
        });
        monitor.findChild<QAction *>(window)->trigger();
        QVERIFY(seen);
    }
    QCOMPARE(shown, expected);
}

void tst_DesktopIntegration::runningProgramMatchesItsDesktopEntry_data()
{
    QTest::addColumn<QString>("startedAs");
    QTest::newRow("started under its own name") << QString();
    // The expected class is the same in both rows, so it must not follow the file name the program
    // was started by.
    QTest::newRow("started through a link of another name") << QStringLiteral("router-monitor");
}

// The real program on a virtual X server: the window class it sets is the one its desktop entry
// names, so that a dock groups its window with the entry, and the window carries its icon.
void tst_DesktopIntegration::runningProgramMatchesItsDesktopEntry()
{
    QFETCH(QString, startedAs);
    if (XvfbServer::program().isEmpty())
        QSKIP("Xvfb is not installed");

    QTemporaryDir linkDir;
    QString program = QStringLiteral(VDRS_PROGRAM);
    if (!startedAs.isEmpty()) {
        QVERIFY(linkDir.isValid());
        const QString link = linkDir.filePath(startedAs);
        QVERIFY(QFile::link(program, link));
        program = link;
    }

    // Locals are destroyed in reverse order: the connection closes first, then the monitor goes,
    // then the server, and the directory with the link last.
    XvfbServer xvfb;
    QVERIFY2(xvfb.start(), qPrintable(xvfb.errorString()));

    ChildProcess monitor;
    monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    monitor.setProcessEnvironment(xvfb.environment());
    monitor.start(program, {});
    QVERIFY2(monitor.waitForStarted(), qPrintable(monitor.errorString()));

    xcb_connection_t *connection = xcb_connect(xvfb.display().toLocal8Bit().constData(), nullptr);
    // xcb_connect returns an object even when it fails, and that has to be released too, so the
    // guard comes before the error check.
    const auto disconnect = qScopeGuard([&] { xcb_disconnect(connection); });
    QVERIFY(!xcb_connection_has_error(connection));

    xcb_window_t window = 0;
    // The wait also ends once the monitor has stopped running, so a crash at startup does not cost
    // the full minute. The window is then still 0, which the next check reports.
    QTRY_VERIFY_WITH_TIMEOUT((window = mappedWindowOf(connection, monitor.processId())) != 0
                                 || monitor.state() != QProcess::Running,
                             60000);
    QVERIFY2(window != 0, "the monitor showed no window");

    // WM_CLASS holds the instance and the class name, each ended by a NUL.
    const QList<QByteArray> wmClass
        = windowProperty(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
    // Two names, each ended by a NUL, split into three parts, the last one empty. A missing
    // property would give a single part.
    QCOMPARE(wmClass.size(), 3);
    const QString startupWMClass = desktopEntryValue(QStringLiteral("StartupWMClass"));
    QVERIFY(!startupWMClass.isEmpty());
    QCOMPARE(QString::fromLocal8Bit(wmClass.at(1)), startupWMClass);

    const QList<QImage> icons = iconImages(cardinals(windowProperty(
        connection, window, internAtom(connection, "_NET_WM_ICON"), XCB_ATOM_CARDINAL)));
    // Kept in the order of the icons, so that an index found here is valid there. Further sizes in
    // the property do no harm.
    QList<QSize> sizes;
    for (const QImage &icon : icons)
        sizes.append(icon.size());
    for (const int size : {32, 48, 128}) {
        const qsizetype at = sizes.indexOf(QSize(size, size));
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("no icon of %1 px").arg(size)));
        QCOMPARE(comparable(icons.at(at)), iconFile(size));
    }
}

// The class is declared in a source file, so the code moc generates for it has to be included at
// the end.
QTEST_MAIN(tst_DesktopIntegration)
#include "tst_desktopintegration.moc"

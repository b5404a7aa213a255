// The other tests check pixels and sizes of text drawn in the fonts that tests/fonts/fonts.conf
// lets them see. This one runs first and fails, saying what to install, where those fonts are
// missing, and checks that no other font installed on the machine takes their place.

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

class tst_PinnedFonts : public QObject
{
    Q_OBJECT

public:
    static void initMain();

private slots:
    void installed_data();
    void installed();
    void requestsResolveToPinnedFonts_data();
    void requestsResolveToPinnedFonts();
};

// Before the application object exists, while the font configuration can still be chosen.
void tst_PinnedFonts::initMain()
{
    qputenv("FONTCONFIG_PATH", VDRS_TEST_FONTS_DIR);
}

void tst_PinnedFonts::installed_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("package");

    QTest::newRow("sans") << "DejaVu Sans"
                          << "fonts-dejavu-core";
    QTest::newRow("monospace") << "DejaVu Sans Mono"
                               << "fonts-dejavu-core";
    QTest::newRow("serif") << "DejaVu Serif"
                           << "fonts-dejavu-core";
}

void tst_PinnedFonts::installed()
{
    QFETCH(QString, family);
    QFETCH(QString, package);

    QVERIFY2(QFontDatabase::families().contains(family),
             qPrintable(QStringLiteral("the font \"%1\" that the tests assume is not installed: "
                                       "install the Debian package %2 (./test.sh does)")
                            .arg(family, package)));
}

void tst_PinnedFonts::requestsResolveToPinnedFonts_data()
{
    QTest::addColumn<QFont>("request");
    QTest::addColumn<QString>("family");

    QFont typewriter(QStringLiteral("Courier New"));
    typewriter.setStyleHint(QFont::TypeWriter);
    QFont monospace(QStringLiteral("monospace"));
    monospace.setStyleHint(QFont::Monospace);

    QTest::newRow("application font") << QApplication::font() << "DejaVu Sans";
    QTest::newRow("bold application font")
        << QFont(QApplication::font().family(), -1, QFont::Bold) << "DejaVu Sans";
    QTest::newRow("sans-serif") << QFont(QStringLiteral("sans-serif")) << "DejaVu Sans";
    QTest::newRow("serif") << QFont(QStringLiteral("serif")) << "DejaVu Serif";
    QTest::newRow("monospace") << monospace << "DejaVu Sans Mono";
    QTest::newRow("system fixed font")
        << QFontDatabase::systemFont(QFontDatabase::FixedFont) << "DejaVu Sans Mono";
    // A desktop has fonts of its own for this one.
    QTest::newRow("Courier New as a typewriter") << typewriter << "DejaVu Sans Mono";
    // A desktop's default sans, installed or not, stays out of sight.
    QTest::newRow("Noto Sans") << QFont(QStringLiteral("Noto Sans")) << "DejaVu Sans";
    QTest::newRow("Cantarell") << QFont(QStringLiteral("Cantarell")) << "DejaVu Sans";
}

void tst_PinnedFonts::requestsResolveToPinnedFonts()
{
    QFETCH(QFont, request);
    QFETCH(QString, family);

    QCOMPARE(QFontInfo(request).family(), family);
}

QTEST_MAIN(tst_PinnedFonts)
#include "tst_pinnedfonts.moc"

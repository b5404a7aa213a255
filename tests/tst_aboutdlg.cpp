/*
 * Tests the about dialog through its widgets: the embedded logo, the texts, the layout, the
 * painting and the ways to close it. Widgets are looked up by object name through child(), and the
 * logo's path and size are shared constants, so a renamed widget or another logo shows up in
 * several tests at once. Tests that compare geometry or pixels show the dialog and wait for its
 * exposure first. The check of the resource's registration has to stay the first slot, because Qt
 * Test runs slots in the order of their declaration and later ones construct dialogs.
 */
#include "aboutdlg.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString logoPath = QStringLiteral(":/images/brekwelllogo.png");
const QSize logoSize(320, 73);

enum class Closing { CloseButton, Mnemonic, Escape, WindowClose };

// A missing widget ends the whole run through qFatal, so callers use the result without a null
// check. T needs a meta-object of its own, for the lookup as for the message.
template<typename T>
T *child(const QWidget &dlg, const char *name)
{
    T *widget = dlg.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("AboutDlg has no %s named %s", T::staticMetaObject.className(), name);
    return widget;
}

// The rectangles are relative to the parent widget, so two snapshots differ only by what the
// layout did, not by where the window stands.
struct Geometries
{
    QRect logo;
    QRect text;
    QRect button;
};

Geometries geometries(const AboutDlg &dlg)
{
    return {child<QLabel>(dlg, "label_2")->geometry(), child<QLabel>(dlg, "label")->geometry(),
            child<QPushButton>(dlg, "closeBtn")->geometry()};
}

} // namespace

// Lets the enum be a column of test data. The macro has to stand at global scope, outside the
// unnamed namespace, because it specialises a Qt template.
Q_DECLARE_METATYPE(Closing)

class tst_AboutDlg : public QObject
{
    Q_OBJECT

private slots:
    void logoRegisteredBeforeAnyDialog();
    void logoResource();
    void texts();
    void aboutText_data();
    void aboutText();
    void layoutOrder();
    void extraHeightGoesAboveLogo();
    void logoDrawnUnscaledWithTransparency();
    void textWrapsAtLabelWidth();
    void closing_data();
    void closing();
    void secondDialogStartsAfresh();
};

void tst_AboutDlg::logoRegisteredBeforeAnyDialog()
{
    // No AboutDlg has been constructed yet: the resource must come from static initialisation.
    QVERIFY(QFile::exists(logoPath));
    // The whole listing is compared, so a second file under this prefix fails the test too.
    QCOMPARE(QDir(QStringLiteral(":/images")).entryList(), QStringList {"brekwelllogo.png"});
}

void tst_AboutDlg::logoResource()
{
    const QResource resource(logoPath);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    // Without a language of its own the logo is found whatever the user's locale.
    QVERIFY(QResource(logoPath, QLocale(QLocale::German, QLocale::Germany)).isValid());
    QVERIFY(QResource(logoPath, QLocale(QLocale::Japanese, QLocale::Japan)).isValid());

    QImageReader reader(logoPath);
    // Format, size and pixel format are asked for before read() decodes the image.
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), logoSize);
    // 8 bits per channel with alpha; a 16-bit PNG would come out as RGBA64.
    QCOMPARE(reader.imageFormat(), QImage::Format_ARGB32);
    const QImage logo = reader.read();
    QVERIFY(logo.hasAlphaChannel());
    QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(logo.pixel(logo.width() - 1, logo.height() - 1)), 0);
}

void tst_AboutDlg::texts()
{
    const AboutDlg dlg;
    QCOMPARE(dlg.metaObject()->className(), "AboutDlg");
    QCOMPARE(dlg.objectName(), QStringLiteral("AboutDlg"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Über..."));
    QCOMPARE(dlg.size(), QSize(338, 276));
    QVERIFY(child<QLabel>(dlg, "label_2")->text().isEmpty());
    // The ampersand makes S the mnemonic, which the Alt+S row of closing() depends on.
    QCOMPARE(child<QPushButton>(dlg, "closeBtn")->text(), QStringLiteral("&Schließen"));
}

void tst_AboutDlg::aboutText_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("weight");

    // A line break inside a paragraph comes out of QTextDocument as this character and starts no
    // new block, so the last row stays one block with one break before its text and three after
    // it.
    const QChar br = QChar::LineSeparator;
    QTest::newRow("title") << 0 << "vodrel Router Status" << 600;
    QTest::newRow("empty bold line") << 1 << "" << 600;
    QTest::newRow("company") << 2 << "Brekwell Software" << 400;
    QTest::newRow("web address") << 3
                                 << br
            + QStringLiteral("Weitere Informationen unter https://www.brekwell.example") + br + br
            + br << 400;
}

void tst_AboutDlg::aboutText()
{
    QFETCH(int, block);
    QFETCH(QString, text);
    QFETCH(int, weight);

    const AboutDlg dlg;
    const QString html = child<QLabel>(dlg, "label")->text();
    QVERIFY(Qt::mightBeRichText(html));

    QTextDocument doc;
    doc.setHtml(html);
    // One block for each row of aboutText_data(); a paragraph without a row would go unchecked.
    QCOMPARE(doc.blockCount(), 4);
    const QTextBlock paragraph = doc.findBlockByNumber(block);
    QCOMPARE(paragraph.text(), text);

    const QTextBlockFormat format = paragraph.blockFormat();
    QCOMPARE(format.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(format.topMargin(), 0.0);
    QCOMPARE(format.bottomMargin(), 0.0);
    QCOMPARE(format.leftMargin(), 0.0);
    QCOMPARE(format.rightMargin(), 0.0);

    QList<QTextCharFormat> charFormats;
    for (auto it = paragraph.begin(); !it.atEnd(); ++it)
        charFormats << it.fragment().charFormat();
    if (charFormats.isEmpty())
        charFormats << paragraph.charFormat();
    for (const QTextCharFormat &chars : charFormats) {
        QCOMPARE(chars.fontPointSize(), 8.0);
        QCOMPARE(chars.fontWeight(), weight);
        QCOMPARE(chars.fontFamilies().toStringList(), QStringList {"MS Shell Dlg 2"});
        QVERIFY(!chars.fontItalic());
    }
}

void tst_AboutDlg::layoutOrder()
{
    const AboutDlg dlg;
    auto *layout = qobject_cast<QVBoxLayout *>(dlg.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("vboxLayout"));
    QCOMPARE(layout->count(), 4);

    const QSpacerItem *spacer = layout->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(20, 12));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    QCOMPARE(layout->itemAt(1)->widget(), child<QLabel>(dlg, "label_2"));
    QCOMPARE(layout->itemAt(2)->widget(), child<QLabel>(dlg, "label"));
    QCOMPARE(layout->itemAt(3)->widget(), child<QPushButton>(dlg, "closeBtn"));
    // A stretch factor would change how extra height is shared out, and an alignment would keep an
    // item from filling its cell.
    for (int i = 0; i < layout->count(); ++i) {
        QCOMPARE(layout->stretch(i), 0);
        QCOMPARE(layout->itemAt(i)->alignment(), Qt::Alignment());
    }
}

void tst_AboutDlg::extraHeightGoesAboveLogo()
{
    AboutDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const Geometries before = geometries(dlg);
    // QRect::bottom() is top + height - 1: a logo at top 0 with height 73 ends at 72, so a text
    // starting at 73 passes.
    QVERIFY(before.logo.bottom() < before.text.top());
    QVERIFY(before.text.bottom() < before.button.top());

    const int extra = 150;
    // The width stays as it is, since another one could wrap the text anew and change its height.
    dlg.resize(dlg.width(), dlg.height() + extra);
    QTRY_COMPARE(dlg.height(), 276 + extra);
    const Geometries after = geometries(dlg);
    // translated() keeps the size, so this checks that each widget moved down by 150 and did not
    // grow.
    QCOMPARE(after.logo, before.logo.translated(0, extra));
    QCOMPARE(after.text, before.text.translated(0, extra));
    QCOMPARE(after.button, before.button.translated(0, extra));
}

void tst_AboutDlg::logoDrawnUnscaledWithTransparency()
{
    AboutDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto *label = child<QLabel>(dlg, "label_2");
    QCOMPARE(label->pixmap().size(), logoSize);

    const QImage logo = QImage(logoPath).convertToFormat(QImage::Format_ARGB32);
    // RGB32 pixels read back with alpha 255, so an opaque logo pixel can be compared as a whole
    // value.
    const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Where a pixmap of the logo's size lies within the label under its alignment; logo pixel (0,
    // 0) is expected at its top left.
    const QRect drawn = QStyle::alignedRect(label->layoutDirection(), label->alignment(), logoSize,
                                            label->contentsRect());
    const QRgb background = dlg.palette().color(QPalette::Window).rgb();
    int opaque = 0;
    int transparent = 0;
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            const QRgb source = logo.pixel(x, y);
            const QRgb seen = shown.pixel(drawn.topLeft() + QPoint(x, y));
            // Partly transparent pixels are blended with the background and match neither colour,
            // so they are left out.
            if (qAlpha(source) == 255) {
                ++opaque;
                QCOMPARE(seen, source);
            } else if (qAlpha(source) == 0) {
                ++transparent;
                QCOMPARE(seen, background);
            }
        }
    }
    // Both kinds must really be there for the comparison above to mean anything.
    QVERIFY(opaque > 1000);
    QVERIFY(transparent > 1000);
}

void tst_AboutDlg::textWrapsAtLabelWidth()
{
    AboutDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const auto *label = child<QLabel>(dlg, "label");
    QVERIFY(label->wordWrap());
    QVERIFY(label->hasHeightForWidth());
    // A third of the width needs more lines: 320 would become 106 by integer division.
    QVERIFY(label->heightForWidth(label->width() / 3) > label->heightForWidth(label->width()));
    QVERIFY(label->sizeHint().width() <= label->width());
    // The logo alone decides how narrow the dialog can get.
    const QMargins margins = dlg.layout()->contentsMargins();
    // With margins of 9 on either side this would be 320 + 9 + 9 = 338.
    QCOMPARE(dlg.minimumSizeHint().width(), logoSize.width() + margins.left() + margins.right());
}

void tst_AboutDlg::closing_data()
{
    QTest::addColumn<Closing>("how");
    QTest::addColumn<int>("result");

    QTest::newRow("Close button") << Closing::CloseButton << int(QDialog::Accepted);
    QTest::newRow("Alt+S") << Closing::Mnemonic << int(QDialog::Accepted);
    QTest::newRow("Escape") << Closing::Escape << int(QDialog::Rejected);
    QTest::newRow("window closed") << Closing::WindowClose << int(QDialog::Rejected);
}

void tst_AboutDlg::closing()
{
    QFETCH(Closing, how);
    QFETCH(int, result);

    // Declared before the dialog and so destroyed after it; the other way round, the parent would
    // delete a child that lives on the stack.
    QWidget mainWindow;
    mainWindow.show();
    AboutDlg dlg(&mainWindow);
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    // exec() blocks, so the input is queued beforehand and runs in its event loop. If the window
    // never becomes active no input is sent, and the timeout below ends the dialog with -1, which
    // matches neither expected result.
    QTimer::singleShot(0, &dlg, [&dlg, how] {
        if (!QTest::qWaitForWindowActive(&dlg))
            return;
        switch (how) {
        case Closing::CloseButton:
            QTest::mouseClick(child<QPushButton>(dlg, "closeBtn"), Qt::LeftButton);
            break;
        case Closing::Mnemonic:
            QTest::keyClick(&dlg, Qt::Key_S, Qt::AltModifier);
            break;
        case Closing::Escape:
            QTest::keyClick(&dlg, Qt::Key_Escape);
            break;
        case Closing::WindowClose:
            dlg.close();
            break;
        }
    });
    // A dialog that ignores the input would otherwise hang the test.
    QTimer::singleShot(5000, &dlg, [&dlg] { dlg.done(-1); });

    QCOMPARE(dlg.exec(), result);
    QCOMPARE(accepted.count(), result == QDialog::Accepted ? 1 : 0);
    QVERIFY(!dlg.isVisible());
}

void tst_AboutDlg::secondDialogStartsAfresh()
{
    QImage first;
    QSize firstSize;
    {
        AboutDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        first = dlg.grab().toImage();
        firstSize = dlg.size();
        // A size unlike the first, so that a remembered one would show in the second dialog. The
        // picture and size above have to be taken before this.
        dlg.resize(500, 400);
        QTest::mouseClick(child<QPushButton>(dlg, "closeBtn"), Qt::LeftButton);
        // The click is delivered synchronously, so the result is there without an event loop.
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    AboutDlg dlg;
    // A new dialog starts with 0, although the one before it ended with Accepted, which is 1.
    QCOMPARE(dlg.result(), 0);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.size(), firstSize);
    QCOMPARE(dlg.grab().toImage(), first);
}

QTEST_MAIN(tst_AboutDlg)
#include "tst_aboutdlg.moc"

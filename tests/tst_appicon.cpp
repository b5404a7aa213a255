#include <QFile>
#include <QImageReader>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

namespace {

QString resourceFile(const QString &name)
{
    return QStringLiteral(VDRS_RESOURCES_DIR "/") + name;
}

// Checks the bounds itself rather than relying on the test's size check, which the compiler's
// bounds analysis cannot follow; a field out of range reads as 0.
template<typename T>
T field(const QByteArray &data, int offset)
{
    const QByteArray bytes = data.mid(offset, sizeof(T));
    return bytes.size() == qsizetype(sizeof(T)) ? qFromLittleEndian<T>(bytes.constData()) : 0;
}

quint16 word(const QByteArray &data, int offset)
{
    return field<quint16>(data, offset);
}

quint32 dword(const QByteArray &data, int offset)
{
    return field<quint32>(data, offset);
}

} // namespace

// The application icon in the forms the desktops take it: the Windows icon resource of the
// program file and the freedesktop icon theme sizes.
class tst_AppIcon : public QObject
{
    Q_OBJECT

private slots:
    void windowsIconIsOne32x32ImageAt32Bpp();
    void windowsIconDecodes();
    void themeIcons_data();
    void themeIcons();
    void scalableIcon();
};

void tst_AppIcon::windowsIconIsOne32x32ImageAt32Bpp()
{
    QFile file(resourceFile(QStringLiteral("vdrs.ico")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    QVERIFY(ico.size() >= 6 + 16 + 40);

    // Icon directory: reserved, type 1 (icon), one image.
    QCOMPARE(word(ico, 0), quint16(0));
    QCOMPARE(word(ico, 2), quint16(1));
    QCOMPARE(word(ico, 4), quint16(1));

    // Its entry: 32 x 32, one plane, 32 bits per pixel, the image right after the entry.
    QCOMPARE(quint8(ico[6]), quint8(32));
    QCOMPARE(quint8(ico[7]), quint8(32));
    QCOMPARE(word(ico, 10), quint16(1));
    QCOMPARE(word(ico, 12), quint16(32));
    const quint32 imageSize = dword(ico, 14);
    const quint32 imageOffset = dword(ico, 18);
    QCOMPARE(imageOffset, quint32(6 + 16));
    QCOMPARE(imageOffset + imageSize, quint32(ico.size()));

    // The image: an uncompressed 32 bpp bitmap, its height counting colour and mask rows.
    QCOMPARE(dword(ico, 22), quint32(40));
    QCOMPARE(dword(ico, 26), quint32(32));
    QCOMPARE(dword(ico, 30), quint32(64));
    QCOMPARE(word(ico, 36), quint16(32));
    QCOMPARE(dword(ico, 38), quint32(0));
    const quint32 colourBytes = 32 * 32 * 4;
    const quint32 maskBytes = 32 * 4;
    QCOMPARE(imageSize, 40 + colourBytes + maskBytes);
}

void tst_AppIcon::windowsIconDecodes()
{
    QImageReader reader(resourceFile(QStringLiteral("vdrs.ico")));
    const QImage icon = reader.read();
    QVERIFY2(!icon.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(16, 16)), 255);
}

void tst_AppIcon::themeIcons_data()
{
    QTest::addColumn<int>("size");

    QTest::newRow("32x32") << 32;
    QTest::newRow("48x48") << 48;
    QTest::newRow("128x128") << 128;
}

void tst_AppIcon::themeIcons()
{
    QFETCH(int, size);

    QImageReader reader(resourceFile(QStringLiteral("icons/%1x%1/vdrs.png").arg(size)));
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(size, size));
    QCOMPARE(reader.imageFormat(), QImage::Format_ARGB32);
    const QImage icon = reader.read();
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

void tst_AppIcon::scalableIcon()
{
    QFile file(resourceFile(QStringLiteral("icons/scalable/vdrs.svg")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader svg(&file);
    QVERIFY(svg.readNextStartElement());
    QCOMPARE(svg.name(), QLatin1String("svg"));
    QCOMPARE(svg.attributes().value(QLatin1String("viewBox")), QLatin1String("0 0 128 128"));
    while (!svg.atEnd())
        svg.readNext();
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
}

QTEST_GUILESS_MAIN(tst_AppIcon)
#include "tst_appicon.moc"

/*
 * Exits with 1 when the logo resource yields no pixmap, otherwise with 0.
 */
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char **argv)
{
    // QPixmap needs a live QGuiApplication.
    const QGuiApplication app(argc, argv);
    if (QPixmap(QStringLiteral(":/images/brekwelllogo.png")).isNull()) {
        std::fputs("logocheck: the logo is not compiled into this program\n", stderr);
        return 1;
    }
    return 0;
}

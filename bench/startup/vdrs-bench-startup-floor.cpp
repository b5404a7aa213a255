// The floor of start-up: a Qt Widgets program with a main window of the monitor's size, its menu
// bar and one text label. Any window that shows text pays for loading the fonts and shaping the
// text; this floor pays for it too, so that the comparison shows what the monitor adds.

#include "firstframeprobe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(548, 402);

    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&Datei"));
    file->addAction(QStringLiteral("&Beenden"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QMenu *view = window.menuBar()->addMenu(QStringLiteral("&Anzeige"));
    view->addAction(QStringLiteral("SNR-&Graph anzeigen"))->setCheckable(true);
    view->addAction(QStringLiteral("&Status anzeigen"))->setCheckable(true);
    view->addSeparator();
    view->addAction(QStringLiteral("&Automatische Skalierung"))->setCheckable(true);
    view->addAction(QStringLiteral("&Immer im Vordergrund"))->setCheckable(true);
    view->addSeparator();
    view->addAction(QStringLiteral("Zeige &Scan-Ergebnisse"));
    QMenu *help = window.menuBar()->addMenu(QStringLiteral("&Hilfe"));
    help->addAction(QStringLiteral("Ü&ber..."));

    window.setCentralWidget(new QLabel(QStringLiteral("Signal-Rausch-Verhältnis")));

    FirstFrameProbe probe(&window);
    window.show();
    return app.exec();
}

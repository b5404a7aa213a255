#ifndef ABOUTDLG_H
#define ABOUTDLG_H

#include "ui_aboutdlg.h"

#include <QDialog>

// The modal About box: logo, product text and a Close button that accepts the dialog.
class AboutDlg : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(AboutDlg)

public:
    explicit AboutDlg(QWidget *parent = nullptr);

private:
    Ui_AboutDlg ui;
};

#endif // ABOUTDLG_H

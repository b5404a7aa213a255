/*
 * Builds the widgets first, as closeBtn exists only after setupUi.
 */
#include "aboutdlg.h"

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.closeBtn, &QPushButton::clicked, this, &QDialog::accept);
}

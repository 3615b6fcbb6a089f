/*
 * Builds a plain top-level window with the given title and one centred line saying it is not
 * available yet.
 */
#include "ui/shell/PlaceholderWindow.h"

#include <QLabel>
#include <QVBoxLayout>

// Qt::Window makes the widget its own window even when it has a parent.
PlaceholderWindow::PlaceholderWindow(const QString &title, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("This window is not available yet."), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    resize(420, 200);
}

#pragma once

#include "ui/shell/OpenWindow.h"

#include <QMainWindow>

class ContentView;
class FerrobayApp;
class QMessageBox;
struct ImportResult;

/// The window "Ferrobay": the content view, the File menu's tunnel commands and the alert that
/// reports an import.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(FerrobayApp &app, QWidget *parent = nullptr);

    ContentView *content() const { return m_content; }

private:
    void showImportResult();

    FerrobayApp &m_app;
    ContentView *m_content = nullptr;
};

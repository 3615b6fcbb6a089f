#pragma once

#include <QWidget>

/// The About window: the application's icon, name and version above its release history.
class AboutView : public QWidget
{
    Q_OBJECT

public:
    explicit AboutView(QWidget *parent = nullptr);

    /// "Version 1.2.3"; "Version —" for a bundle whose version cannot be read.
    static QString versionText(const QString &executablePath);
};

#pragma once

#include <QWidget>

class PacTextEditor;
class QLabel;
class QLineEdit;
class QPushButton;
class TunnelManager;

/// The proxy exceptions window: the whole list as text, one pattern per line, with a quick-add
/// field above it, a live count, and Save.
class ExceptionsEditorView : public QWidget
{
    Q_OBJECT

public:
    explicit ExceptionsEditorView(TunnelManager &manager, QWidget *parent = nullptr);

    PacTextEditor *editor() const { return m_editor; }
    bool isDirty() const { return m_dirty; }
    /// "3 exceptions — matching hosts connect DIRECT".
    static QString countText(int count);

    void save();
    /// Opens the find bar of the text.
    void triggerFind();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void appendQuickAdd();
    void setDirty(bool dirty);
    void showCount();

    TunnelManager &m_manager;
    QLineEdit *m_quickAdd;
    QPushButton *m_add;
    PacTextEditor *m_editor;
    QLabel *m_count;
    QPushButton *m_save;
    bool m_dirty = false;
};

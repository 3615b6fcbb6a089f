#pragma once

#include <QWidget>

class PacTextEditor;
class QLabel;
class QPushButton;
class TunnelManager;

/// The PAC editor window: the PAC the server publishes, editable, with Apply (serve the edit;
/// exception lines written in it become the exception list) and Regenerate from Hosts (back to
/// the generated text and automatic mode).
class PacEditorView : public QWidget
{
    Q_OBJECT

public:
    explicit PacEditorView(TunnelManager &manager, QWidget *parent = nullptr);

    PacTextEditor *editor() const { return m_editor; }
    bool isDirty() const { return m_dirty; }
    bool isCustom() const { return m_isCustom; }

    void apply();
    void regenerate();
    /// Opens the find bar of the text.
    void triggerFind();

private:
    void setDirty(bool dirty);
    void setCustom(bool custom);

    TunnelManager &m_manager;
    PacTextEditor *m_editor;
    QLabel *m_dot;
    QLabel *m_mode;
    QPushButton *m_apply;
    bool m_dirty = false;
    bool m_isCustom = false;
};

#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QRegularExpression>

#include <array>
#include <chrono>
#include <functional>

class QTextBlock;
class QTextDocument;
class QTimer;

/// Colours PAC text: keywords, the PAC built-in functions, strings and comments, found by four
/// regular expressions applied in that order over the whole text, a later rule winning where
/// matches overlap. Attached to a document, it recolours after an edit only the lines whose
/// colours the edit can change, with the colours a pass over the whole text would give; a long
/// run of such lines (a quote that flips every later string) is finished in short slices on the
/// event loop, so typing never waits for it.
class PacHighlighter : public QObject
{
    Q_OBJECT

public:
    enum class Kind : quint8 { Plain, Keyword, Builtin, String, Comment };

    struct Rule
    {
        QRegularExpression expression;
        Kind kind;
    };

    /// The rules in the order they apply.
    static const QList<Rule> &rules();
    /// The colour of a kind on a light or a dark background.
    static QColor colour(Kind kind, bool dark);
    /// The kind of every UTF-16 unit when the rules run over the whole text; line feeds carry
    /// no colour and read Plain.
    static QList<Kind> fullPass(const QString &text);

    /// `slice` is the longest stretch of work done in one turn of the event loop.
    explicit PacHighlighter(QTextDocument *document,
                            std::chrono::milliseconds slice = std::chrono::milliseconds(4));
    ~PacHighlighter() override;

    /// The kinds applied to the document now, one per character (block separators Plain).
    QList<Kind> appliedKinds() const;
    /// No recolouring is pending.
    bool isSettled() const { return m_dirtyFrom < 0; }
    /// Does all pending work now.
    void settle();
    /// Switches the colours between the light and the dark set.
    void setDark(bool dark);
    /// Where the text is shown: the first and last block numbers on screen. Lines off screen
    /// get their colours without a repaint; they are laid out again when they come into view.
    void setVisibleBlocks(std::function<std::pair<int, int>()> visibleBlocks);

Q_SIGNALS:
    /// Pending work has been finished.
    void settled();

private:
    void onContentsChange(int position, int removed, int added);
    void markDirty(int from, int to);
    void markDirtyPositions(qint64 from, qint64 to);
    bool process(std::chrono::nanoseconds budget);
    bool recolour(std::chrono::nanoseconds budget);
    int highlightBlock(const QTextBlock &block, int entry);
    qint64 lastInBlocks(const QTextBlock &first, const QTextBlock &last, int which) const;
    qint64 lastBefore(const QTextBlock &block, int which) const;

    QTextDocument *m_document;
    std::chrono::milliseconds m_slice;
    QTimer *m_timer;
    bool m_dark = false;
    bool m_applying = false;
    int m_blockCount = 1;
    // Blocks still to recolour: from m_dirtyFrom on, at least through m_dirtyTo, then until a
    // block ends in the state it ended in before. -1: nothing pending.
    int m_dirtyFrom = -1;
    int m_dirtyTo = -1;
    // Positions of the last clean double quote, the last clean single quote and the last "*/"
    // in the document (-1: none). A quote opens a string only when a clean quote of its kind
    // follows it somewhere (otherwise the expression finds no end and skips it); a clean quote
    // is one after an even run of backslashes. Likewise "/*" opens a comment only when a "*/"
    // follows. Keeping these three positions lets each line be coloured from the state the
    // previous line ended in.
    std::array<qint64, 3> m_last{-1, -1, -1};
    // Characters whose colours changed in this slice, for the layout.
    qint64 m_changedFrom = -1;
    qint64 m_changedTo = -1;
    std::function<std::pair<int, int>()> m_visibleBlocks;
};

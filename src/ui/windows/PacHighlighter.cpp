#include "ui/windows/PacHighlighter.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVarLengthArray>

using namespace Qt::StringLiterals;

namespace {

using Kind = PacHighlighter::Kind;

enum Which { DoubleQuote = 0, SingleQuote = 1, Closer = 2 };

// A block's user state packs what is known about it. Unset blocks read -1.
constexpr int stringMask = 0x3;      // 0 outside, 1 inside "…", 2 inside '…' at the end
constexpr int commentBit = 0x4;      // inside /* … */ at the end
// Set once highlightBlock has written the end state; recolour trusts a stored end state only when
// this bit is present.
constexpr int endKnownBit = 0x8;
constexpr int flagShift = 4;         // bits 4-6: holds a clean ", a clean ', a */
// Marks bits 4-6 as valid; blocks without it get them computed on demand by blockFlags.
constexpr int flagsKnownBit = 0x80;

int packed(const QTextBlock &block)
{
    const int state = block.userState();
    // -1 (never set) reads as 0: no flags known and no end state.
    return state < 0 ? 0 : state;
}

int endState(const QTextBlock &block)
{
    return packed(block) & (stringMask | commentBit);
}

bool isClean(const QString &text, qsizetype at)
{
    qsizetype run = 0;
    // Counts the backslashes just before `at`. Two backslashes before a quote give a run of 2, so
    // the quote is clean; one gives 1 and the quote is escaped.
    while (at - run - 1 >= 0 && text.at(at - run - 1) == u'\\')
        ++run;
    return run % 2 == 0;
}

// The last position in `text` of a clean quote or of "*/"; -1 when none.
qsizetype lastIn(const QString &text, int which)
{
    if (which == Closer)
        return text.lastIndexOf(u"*/"_s);
    const QChar quote = which == DoubleQuote ? u'"' : u'\'';
    // Walks the quotes from the end backward until a clean one is found. The at > 0 test avoids
    // calling lastIndexOf with -1, which would search from the end again.
    for (qsizetype at = text.lastIndexOf(quote); at >= 0; at = at > 0 ? text.lastIndexOf(quote, at - 1) : -1) {
        if (isClean(text, at))
            return at;
    }
    return -1;
}

int flagsOf(const QString &text)
{
    int flags = 0;
    for (int which : {DoubleQuote, SingleQuote, Closer}) {
        if (lastIn(text, which) >= 0)
            flags |= 1 << (flagShift + which);
    }
    // flagsKnownBit is set even when none of the three is present, so a line without them is not
    // rescanned.
    return flags | flagsKnownBit;
}

int blockFlags(const QTextBlock &block)
{
    const int state = packed(block);
    if (state & flagsKnownBit)
        return state;
    const int flags = flagsOf(block.text());
    // Caches the flags in the block's user state, keeping the end state bits. A QTextBlock refers
    // to the document's block, so the write lands there even through a const reference. When the
    // flags are already known, the whole state is returned; callers test single flag bits.
    const_cast<QTextBlock &>(block).setUserState(state | flags);
    return flags;
}

void fill(Kind *kinds, qsizetype from, qsizetype to, Kind kind)
{
    // Half-open range: from is coloured, to is not.
    for (qsizetype i = from; i < to; ++i)
        kinds[i] = kind;
}

// Colours one line given the state the previous line ended in; returns the state this one
// ends in. `base` is the line's position in the whole text, `last` the three positions above.
int scanLine(const QString &text, qint64 base, int entry, const std::array<qint64, 3> &last, Kind *kinds)
{
    const qsizetype n = text.size();
    const auto &rules = PacHighlighter::rules();
    // Only the first two rules (keywords, built-ins) run as expressions here. Strings and comments
    // depend on the line above and are scanned by hand below, overwriting keyword colours inside
    // them.
    for (int r = 0; r < 2; ++r) {
        auto it = rules[r].expression.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            fill(kinds, match.capturedStart(), match.capturedEnd(), rules[r].kind);
        }
    }

    // Strings: the first clean quote of the same kind ends one.
    int inString = entry & stringMask;
    qsizetype i = 0;
    while (i < n) {
        if (inString == 0) {
            qsizetype j = i;
            while (j < n && text.at(j) != u'"' && text.at(j) != u'\'')
                ++j;
            if (j >= n)
                break;
            const int kind = text.at(j) == u'"' ? 1 : 2;
            // A quote opens a string only if a clean quote of its kind lies somewhere after it in
            // the document. Otherwise it stays uncoloured and scanning moves on, as the whole-text
            // expression would find no end for it.
            if (base + j < last[kind == 1 ? DoubleQuote : SingleQuote]) {
                inString = kind;
                kinds[j] = Kind::String;
            }
            i = j + 1;
            continue;
        }
        const QChar quote = inString == 1 ? u'"' : u'\'';
        qsizetype j = i;
        bool closed = false;
        while (j < n) {
            const QChar c = text.at(j);
            if (c == u'\\') {
                // A backslash skips the next character, so an escaped quote never closes the
                // string. A backslash at the line's end leaves the string open into the next line.
                j += 2;
                continue;
            }
            if (c == quote) {
                closed = true;
                break;
            }
            ++j;
        }
        if (!closed) {
            // No closing quote on this line: the rest is string, and the open state carries into
            // the next line.
            fill(kinds, i, n, Kind::String);
            break;
        }
        fill(kinds, i, j + 1, Kind::String);
        inString = 0;
        i = j + 1;
    }

    // Comments: // to the end of the line, /* to the next */.
    int inComment = entry & commentBit ? 1 : 0;
    i = 0;
    while (i < n) {
        if (inComment) {
            const qsizetype end = text.indexOf(u"*/"_s, i);
            if (end < 0) {
                fill(kinds, i, n, Kind::Comment);
                break;
            }
            fill(kinds, i, end + 2, Kind::Comment);
            inComment = 0;
            i = end + 2;
            continue;
        }
        const qsizetype slash = text.indexOf(u'/', i);
        if (slash < 0 || slash + 1 >= n)
            break;
        const QChar next = text.at(slash + 1);
        if (next == u'/') {
            // A // comment ends at the line feed and never carries over.
            fill(kinds, slash, n, Kind::Comment);
            break;
        }
        if (next == u'*' && base + slash + 2 <= last[Closer]) {
            fill(kinds, slash, slash + 2, Kind::Comment);
            inComment = 1;
            i = slash + 2;
            continue;
        }
        i = slash + 1;
    }
    // Packs the end state: 1 or 2 in the low bits for an open string, commentBit for an open block
    // comment.
    return inString | (inComment ? commentBit : 0);
}

// Stored in each format range, so appliedKinds can read the kind back without matching colours.
constexpr int kindProperty = QTextFormat::UserProperty + 1;

} // namespace

const QList<PacHighlighter::Rule> &PacHighlighter::rules()
{
    // Built once on first use. optimize() compiles the expressions up front rather than on their
    // first match.
    static const QList<Rule> table = [] {
        // With this option, the escape part of the string expression also takes a backslash
        // followed by a line feed; scanLine mirrors this by skipping two characters.
        const auto options = QRegularExpression::DotMatchesEverythingOption;
        QList<Rule> list{
            {QRegularExpression(u"\\b(function|return|if|else|for|while|var|let|const|in|of|true|false|null|undefined)\\b"_s, options), Kind::Keyword},
            {QRegularExpression(u"\\b(FindProxyForURL|shExpMatch|isInNet|dnsDomainIs|localHostOrDomainIs|isResolvable|isPlainHostName|dnsResolve|myIpAddress|alert)\\b"_s, options), Kind::Builtin},
            {QRegularExpression(uR"("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')"_s, options), Kind::String},
            {QRegularExpression(u"//[^\n]*|/\\*[\\s\\S]*?\\*/"_s, options), Kind::Comment},
        };
        for (Rule &rule : list)
            rule.expression.optimize();
        return list;
    }();
    return table;
}

QColor PacHighlighter::colour(Kind kind, bool dark)
{
    switch (kind) {
    case Kind::Keyword:
        return dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
    case Kind::Builtin:
        return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    case Kind::String:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xE0, 0x80, 0x00);
    case Kind::Comment:
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xA7, 0x45);
    case Kind::Plain:
        // Plain has no colour and yields an invalid QColor. highlightBlock never asks for it,
        // since it skips Plain runs.
        break;
    }
    return {};
}

QList<PacHighlighter::Kind> PacHighlighter::fullPass(const QString &text)
{
    QList<Kind> kinds(text.size(), Kind::Plain);
    // Later rules overwrite earlier ones, so a keyword inside a string, or a string inside a
    // comment, takes the later kind.
    for (const Rule &rule : rules()) {
        auto it = rule.expression.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            fill(kinds.data(), match.capturedStart(), match.capturedEnd(), rule.kind);
        }
    }
    // Multi-line string and comment matches cover line feeds. These are reset because a line feed
    // is a block separator in the document and carries no format.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n')
            kinds[i] = Kind::Plain;
    }
    return kinds;
}

PacHighlighter::PacHighlighter(QTextDocument *document, std::chrono::milliseconds slice)
    : QObject(document), m_document(document), m_slice(slice), m_timer(new QTimer(this))
{
    // A single-shot, zero-interval timer runs one slice per event-loop turn and restarts until
    // process() reports done, so input is handled between slices.
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!process(m_slice))
            m_timer->start();
    });
    connect(document, &QTextDocument::contentsChange, this, &PacHighlighter::onContentsChange);
    // Recorded before the first call, so that call sees a block delta of 0.
    m_blockCount = document->blockCount();
    // Treats the whole existing text as just inserted. findBlock past the last position is invalid
    // and falls back to the last block, so flags, m_last and the dirty range cover every block.
    onContentsChange(0, 0, document->characterCount());
}

PacHighlighter::~PacHighlighter() = default;

void PacHighlighter::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    // Every coloured line changes; clearing the formats makes them compare unequal.
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        block.layout()->clearFormats();
    // Marks every block, because recolour would otherwise stop at the first unchanged end state
    // past the edited range.
    markDirty(0, m_document->blockCount() - 1);
    if (!process(m_slice))
        m_timer->start();
}

void PacHighlighter::setVisibleBlocks(std::function<std::pair<int, int>()> visibleBlocks)
{
    m_visibleBlocks = std::move(visibleBlocks);
}

void PacHighlighter::settle()
{
    m_timer->stop();
    // An hour-long budget lets recolour run to the end in one call; the timer was stopped so no
    // further slice follows.
    process(std::chrono::hours(1));
}

void PacHighlighter::markDirty(int from, int to)
{
    // -1 means nothing pending; otherwise the range grows to cover both.
    if (m_dirtyFrom < 0) {
        m_dirtyFrom = from;
        m_dirtyTo = to;
    } else {
        m_dirtyFrom = std::min(m_dirtyFrom, from);
        m_dirtyTo = std::max(m_dirtyTo, to);
    }
}

void PacHighlighter::markDirtyPositions(qint64 from, qint64 to)
{
    // Positions are clamped to 0 through the last valid position, so callers may pass values below
    // 0 or past the end.
    const int maxPosition = m_document->characterCount() - 1;
    const QTextBlock first = m_document->findBlock(int(std::clamp<qint64>(from, 0, maxPosition)));
    const QTextBlock last = m_document->findBlock(int(std::clamp<qint64>(to, 0, maxPosition)));
    markDirty(first.isValid() ? first.blockNumber() : 0,
              last.isValid() ? last.blockNumber() : m_document->blockCount() - 1);
}

qint64 PacHighlighter::lastInBlocks(const QTextBlock &first, const QTextBlock &last, int which) const
{
    // Walks backward from last, so the first block holding the character yields the latest one.
    // Cached flags skip blocks without it without rescanning their text.
    for (QTextBlock block = last; block.isValid(); block = block.previous()) {
        if (blockFlags(block) & (1 << (flagShift + which)))
            return block.position() + lastIn(block.text(), which);
        if (block == first)
            break;
    }
    return -1;
}

qint64 PacHighlighter::lastBefore(const QTextBlock &block, int which) const
{
    // Like lastInBlocks, but over every block before `block`.
    for (QTextBlock b = block.previous(); b.isValid(); b = b.previous()) {
        if (blockFlags(b) & (1 << (flagShift + which)))
            return b.position() + lastIn(b.text(), which);
    }
    return -1;
}

void PacHighlighter::onContentsChange(int position, int removed, int added)
{
    // True only while process() calls markContentsDirty, which changes formats but no text.
    if (m_applying)
        return;
    QTextBlock first = m_document->findBlock(position);
    if (!first.isValid())
        first = m_document->begin();
    QTextBlock last = m_document->findBlock(position + added);
    if (!last.isValid())
        last = m_document->lastBlock();

    const int blockDelta = m_document->blockCount() - m_blockCount;
    m_blockCount = m_document->blockCount();
    const int firstNumber = first.blockNumber();
    const int lastNumber = last.blockNumber();
    // A pending range keeps pointing at the same lines after lines are added or removed.
    if (m_dirtyFrom >= 0) {
        // Maps old block numbers to new ones. Pending 10 to 20 with an edit over old blocks 5 to 6
        // that now spans 5 to 8 (delta 2): 10 becomes 12 and 20 becomes 22. Numbers inside the
        // edit collapse to its first or last block.
        const int lastOld = lastNumber - blockDelta;
        auto map = [&](int n, int inside) { return n < firstNumber ? n : (n > lastOld ? n + blockDelta : inside); };
        m_dirtyFrom = map(m_dirtyFrom, firstNumber);
        m_dirtyTo = map(m_dirtyTo, lastNumber);
    }

    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        // Refreshes the cached flags of every edited block. The write also drops their end state
        // and endKnownBit, so recolour never stops on them.
        block.setUserState(flagsOf(block.text()));
        if (block == last)
            break;
    }

    const qint64 delta = qint64(added) - removed;
    const qint64 changedStart = first.position();
    const qint64 changedEndNew = last.position() + last.length();
    // changedEndNew is the end of the last edited block; minus delta, it is where that end lay
    // before the edit.
    const qint64 changedEndOld = changedEndNew - delta;
    for (int which : {DoubleQuote, SingleQuote, Closer}) {
        const qint64 old = m_last[which];
        qint64 now = -1;
        qint64 oldNow = -1; // the old position in today's coordinates
        // No such character before: unchanged text still has none, so only the edited blocks can
        // hold one.
        if (old < 0) {
            now = lastInBlocks(first, last, which);
        } else if (old >= changedEndOld) {
            now = oldNow = old + delta;
        } else {
            oldNow = old < changedStart ? old : changedStart;
            now = lastInBlocks(first, last, which);
            if (now < 0)
                now = old < changedStart ? old : lastBefore(first, which);
        }
        m_last[which] = now;
        if (now != oldNow) {
            // Openers between the old and the new position change between opening and not.
            const qint64 low = std::min(now < 0 ? 0 : now, oldNow < 0 ? 0 : oldNow);
            const qint64 high = std::max(now, oldNow);
            markDirtyPositions(low - 2, high);
        }
    }
    // Edited blocks are always redone, even when no last position moved.
    markDirty(firstNumber, lastNumber);
    // A first slice runs at once, so a short change is coloured before the next paint; the timer
    // takes whatever remains.
    if (!process(m_slice))
        m_timer->start();
}

bool PacHighlighter::process(std::chrono::nanoseconds budget)
{
    if (m_dirtyFrom < 0)
        return true;
    const bool done = recolour(budget);
    if (m_changedFrom >= 0 && m_visibleBlocks) {
        // Only what is on screen needs repainting now.
        const auto [first, last] = m_visibleBlocks();
        const QTextBlock top = m_document->findBlockByNumber(std::max(first, 0));
        const QTextBlock bottom = m_document->findBlockByNumber(std::min(last, m_document->blockCount() - 1));
        if (top.isValid() && bottom.isValid()) {
            // Narrows the changed range to the on-screen blocks. If nothing is left, no relayout
            // is asked for.
            m_changedFrom = std::max<qint64>(m_changedFrom, top.position());
            m_changedTo = std::min<qint64>(m_changedTo, bottom.position() + bottom.length());
        }
        if (m_changedTo <= m_changedFrom)
            m_changedFrom = m_changedTo = -1;
    }
    if (m_changedFrom >= 0) {
        // Clipped to characterCount so the range never runs past the document's end.
        const int length = int(std::min<qint64>(m_changedTo, m_document->characterCount()) - m_changedFrom);
        const int from = int(m_changedFrom);
        m_changedFrom = m_changedTo = -1;
        m_applying = true;
        m_document->markContentsDirty(from, length);
        m_applying = false;
    }
    // settled fires only when the whole pending range is finished, not after each slice.
    if (done)
        Q_EMIT settled();
    return done;
}

bool PacHighlighter::recolour(std::chrono::nanoseconds budget)
{
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = m_document->findBlockByNumber(m_dirtyFrom);
    // The first dirty block enters with the end state stored for the block above. The document's
    // first block enters outside strings and comments.
    int entry = block.previous().isValid() ? endState(block.previous()) : 0;
    while (block.isValid()) {
        const int before = packed(block);
        const int end = highlightBlock(block, entry);
        const int number = block.blockNumber();
        // Stops once past the required range at a block whose old, known end state equals the new
        // one, since every later block would enter as before. A block without endKnownBit never
        // stops the walk.
        if (number >= m_dirtyTo && (before & endKnownBit) && (before & (stringMask | commentBit)) == end)
            break;
        entry = end;
        block = block.next();
        // The budget is checked only after a block and only when more remain, so each slice
        // colours at least one block.
        if (block.isValid() && std::chrono::nanoseconds(clock.nsecsElapsed()) >= budget) {
            // Lines from here on were coloured from the old state of the line above: none of
            // them may be taken as settled until this one has been redone.
            m_dirtyFrom = block.blockNumber();
            m_dirtyTo = std::max(m_dirtyTo, m_dirtyFrom);
            return false;
        }
    }
    // The chain settled: nothing is pending.
    m_dirtyFrom = m_dirtyTo = -1;
    return true;
}

int PacHighlighter::highlightBlock(const QTextBlock &block, int entry)
{
    const QString text = block.text();
    // Lines up to 512 units stay on the stack; longer ones go to the heap.
    QVarLengthArray<Kind, 512> kinds(text.size(), Kind::Plain);
    const int end = scanLine(text, block.position(), entry, m_last, kinds.data());

    QList<QTextLayout::FormatRange> ranges;
    // Merges runs of equal kind into one format range each; Plain runs get no range.
    for (qsizetype i = 0; i < text.size();) {
        const Kind kind = kinds[i];
        qsizetype j = i + 1;
        while (j < text.size() && kinds[j] == kind)
            ++j;
        if (kind != Kind::Plain) {
            QTextLayout::FormatRange range;
            range.start = int(i);
            range.length = int(j - i);
            range.format.setForeground(colour(kind, m_dark));
            range.format.setProperty(kindProperty, int(kind));
            ranges.append(range);
        }
        i = j;
    }
    QTextLayout *layout = block.layout();
    // The layout is touched only when the ranges differ, which keeps unchanged lines out of the
    // relayout range.
    if (layout->formats() != ranges) {
        layout->setFormats(ranges);
        // Told to the layout once per slice: line by line, it would lay out each line at once.
        const qint64 start = block.position();
        const qint64 end = start + block.length();
        m_changedFrom = m_changedFrom < 0 ? start : std::min(m_changedFrom, start);
        m_changedTo = std::max(m_changedTo, end);
    }
    // Keeps bits 4-6 and flagsKnownBit, computing them if needed, and drops the old end state
    // before the new one and endKnownBit are written.
    const int flags = blockFlags(block) & (0x7 << flagShift | flagsKnownBit);
    const_cast<QTextBlock &>(block).setUserState(flags | end | endKnownBit);
    return end;
}

QList<PacHighlighter::Kind> PacHighlighter::appliedKinds() const
{
    // characterCount includes the final block separator, which is left out. Separators between
    // blocks get no ranges and stay Plain.
    QList<Kind> kinds(m_document->characterCount() - 1, Kind::Plain);
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            const Kind kind = Kind(range.format.property(kindProperty).toInt());
            for (int i = 0; i < range.length; ++i) {
                const qsizetype at = block.position() + range.start + i;
                // Guards against a range reaching past the counted characters.
                if (at < kinds.size())
                    kinds[at] = kind;
            }
        }
    }
    return kinds;
}

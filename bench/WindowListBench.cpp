// bench_window_list: opening a folder of 100,000 messages in the main window.
//
// A program directory is written by scripts/make-fixture-profile (100,000 messages in the
// inbox, a few small folders) into a temporary directory, or taken from --dir when it
// already holds one of that size. The inbox file is read once, so every pass finds it in
// the page cache. Then, on the offscreen platform unless QT_QPA_PLATFORM says otherwise:
//
//   bare scan    MailStore::ReadFolder of the inbox into a TMailsLocal, no window, no
//                event loop turns
//   window open  the real TfmTarvio on a Profile of that directory (FormCreate, 1280x800,
//                shown, the first idle pass done: tree loaded, inbox shown). The small
//                folder "Projekte" is selected, then selectFolder(inbox) is timed until the
//                list model has every row, the list's viewport was painted with them and the
//                event queue is empty (the idle pass has shown the first message)
//
// Bare scan and window open alternate, median of --repetitions (3). Before each, free heap
// memory is given back (malloc_trim) and the high-water mark reset (/proc/self/clear_refs),
// so both start alike; the peak above the resident size before is the memory figure.
// Around each window open (and around the switch to the small folder before it, which lets
// the big list go) the benchmark records:
//   - the event loop's blocks: the busy lock's control is replaced by one that forwards
//     to the window's own control and timestamps each turn of the event loop; a block is
//     the time from the start (or the end of a turn) to the next turn (or the return of
//     selectFolder). After the return every event is timed on its own (QApplication::notify
//     at the outermost level): the first paint, the idle pass.
//   - the phases: the end of the scan and of the row building (counted abort checks: one
//     per record, then one per row), the list model's resets and its layout change (the
//     sort) through its signals, the viewport's first paint with every row through notify.
// Outside the window the steps of the open are timed on their own: the row building of
// ReadMailsInFolder (a MailRow for every message) and, apart, its date keys; for
// comparison the decoding of From, To and Subject of every message (the list decodes only
// the rows it draws) and GMime's date parser; freeing the scan result; setRows and the sort
// by date of a model without a view, and for comparison a sort of (date, row) pairs;
// letting the rows go (model cleared: a long list is freed on a worker thread).
//
// Scrolling: with the inbox shown, the list's vertical scroll bar is stepped by its page
// step from top to bottom, and each frame (the scroll and viewport()->repaint()) is timed.
//
// Goals: window open / bare scan <= 1.3; no event loop block above 100 ms; no scroll frame
// above 50 ms. Prints a "results-row:" line for bench/RESULTS.md (bench/run-benchmarks
// records it); exits 1 when the window or the scan did not list every message.
//
//   bench_window_list [--messages=N] [--repetitions=R] [--dir=DIR] [--no-scroll]
//     --dir=DIR     keeps the program directory there (made again when its count differs)
//     --no-scroll   leaves the scrolling out (for profiling the open)

#include "mailview/MailListModel.h"
#include "mainwindow/MailViews.h"
#include "mainwindow/TfmTarvio.h"
#include "mime/HeaderScan.h"
#include "platform/Interaction.h"
#include "store/MailStore.h"
#include "support/Figures.h"
#include "support/OwnArguments.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace tarvio;
using namespace tarvio::bench;

namespace {

int g_messages = 100000;
int g_repetitions = 3;
bool g_scroll = true;
QString g_dir;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// --- memory

std::optional<qint64> statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            const qint64 kb = line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? std::optional(kb) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Gives free heap memory back and sets the high-water mark to the resident size; returns
// that size in kB.
std::optional<qint64> startPeakWatch()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return std::nullopt;
    clear.close();
    return statusKb("VmRSS");
}

// Peak bytes per message above before (kB), or 0 when not known.
double peakBytesPerMessage(std::optional<qint64> beforeKb, int messages)
{
    const std::optional<qint64> peak = statusKb("VmHWM");
    if (!beforeKb || !peak || messages <= 0)
        return 0;
    return double(*peak - *beforeKb) * 1024.0 / messages;
}

// --- the application: times events at the outermost level and the list's paints

struct TimedEvent
{
    Clock::time_point start;
    double ms;
    QEvent::Type type;
};

class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool recording = false;
    QObject *watchedViewport = nullptr;
    std::function<bool()> listComplete; // the model holds every row of the folder shown
    std::vector<TimedEvent> events;     // outermost events while recording
    std::vector<TimedEvent> paints;     // the viewport's paint events with the list complete

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!recording)
            return QApplication::notify(receiver, event);
        const bool outermost = m_depth == 0;
        const QEvent::Type type = event->type();
        const bool listPaint = receiver == watchedViewport && type == QEvent::Paint && listComplete && listComplete();
        const Clock::time_point start = Clock::now();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = msSince(start, Clock::now());
        if (outermost)
            events.push_back({start, ms, type});
        if (listPaint)
            paints.push_back({start, ms, type});
        return result;
    }

private:
    int m_depth = 0;
};

BenchApplication *benchApp()
{
    return static_cast<BenchApplication *>(QCoreApplication::instance());
}

// --- the recording control

struct Turn
{
    Clock::time_point entry;
    Clock::time_point exit;
};

// Forwards to the window's own control. It timestamps every turn of the event loop and
// counts the abort checks: the scan, which builds the rows as it goes, asks once per
// record, so with records records (none deleted) check number records ends it.
class RecordingControl : public OperationControl
{
public:
    RecordingControl(OperationControl *inner, qint64 records)
        : m_inner(inner)
        , m_records(records)
    {
    }

    bool abortRequested() const override
    {
        ++checks;
        if (checks == m_records)
            scanEnd = Clock::now();
        return m_inner && m_inner->abortRequested();
    }
    void progress(qint64 done, qint64 total) override
    {
        if (m_inner)
            m_inner->progress(done, total);
    }
    void turnEventLoop() override
    {
        const Clock::time_point entry = Clock::now();
        if (m_inner)
            m_inner->turnEventLoop();
        turns.push_back({entry, Clock::now()});
    }

    std::vector<Turn> turns;
    mutable qint64 checks = 0;
    mutable std::optional<Clock::time_point> scanEnd;

private:
    OperationControl *m_inner;
    qint64 m_records;
};

// --- the fixture

struct Fixture
{
    std::unique_ptr<QTemporaryDir> temp;
    QString dir;      // the program directory
    QString inbox;    // its inbox file
    qint64 inboxBytes = 0;
};

bool holdsFixture(const QString &dir, int messages)
{
    QFile mark(dir + QStringLiteral("/bench-fixture-count"));
    return mark.open(QIODevice::ReadOnly) && mark.readAll().trimmed().toInt() == messages
        && QFileInfo::exists(dir + QStringLiteral("/Mails/Posteingang.ms1"));
}

std::optional<Fixture> makeFixture()
{
    Fixture f;
    if (g_dir.isEmpty()) {
        f.temp = std::make_unique<QTemporaryDir>();
        if (!f.temp->isValid())
            return std::nullopt;
        f.dir = f.temp->path();
    } else {
        f.dir = QDir(g_dir).absolutePath();
    }
    if (!holdsFixture(f.dir, g_messages)) {
        // A directory from an earlier run with another count starts afresh.
        QDir(f.dir + QStringLiteral("/Mails")).removeRecursively();
        QFile::remove(f.dir + QStringLiteral("/tarvio.INI"));
        QDir().mkpath(f.dir);
        const QString script = QStringLiteral(TARVIO_SOURCE_DIR "/scripts/make-fixture-profile");
        QProcess generator;
        generator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        generator.start(QStringLiteral("python3"),
                        {script, f.dir, QStringLiteral("--count"), QString::number(g_messages)});
        if (!generator.waitForFinished(600000) || generator.exitStatus() != QProcess::NormalExit
            || generator.exitCode() != 0) {
            std::fprintf(stderr, "bench_window_list: %s failed\n", qPrintable(script));
            return std::nullopt;
        }
        QFile mark(f.dir + QStringLiteral("/bench-fixture-count"));
        if (!mark.open(QIODevice::WriteOnly) || mark.write(QByteArray::number(g_messages)) <= 0)
            return std::nullopt;
    }
    f.inbox = f.dir + QStringLiteral("/Mails/Posteingang.ms1");
    f.inboxBytes = QFileInfo(f.inbox).size();
    return f;
}

// Reads a file once, so that every pass finds it in the page cache.
void warm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (file.read(buffer.data(), buffer.size()) > 0) {
    }
}

// --- driving the window

// Runs the event loop until done() holds and a pass finds nothing to do; the time of the
// last pass that did something, or none after the timeout.
std::optional<Clock::time_point> runUntilIdle(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const Clock::time_point start = Clock::now();
    Clock::time_point lastActive = start;
    for (;;) {
        const bool any = dispatcher->processEvents(QEventLoop::AllEvents);
        const Clock::time_point now = Clock::now();
        if (any)
            lastActive = now;
        else if (done())
            return lastActive;
        if (msSince(start, now) > timeoutMs)
            return std::nullopt;
    }
}

TFolderNode *folderNamed(TFolderTree &tree, const QString &fileName)
{
    for (TFolderNode *node : tree.preorder()) {
        if (node->Data.FileName == fileName)
            return node;
    }
    return nullptr;
}

struct Block
{
    double ms = 0;
    QString where;
};

// A phase of showing a folder; start and end are set when it was seen.
struct Phase
{
    const char *name;
    std::optional<Clock::time_point> start;
    std::optional<Clock::time_point> end;

    double ms() const { return start && end ? msSince(*start, *end) : -1; }
};

struct ShowResult
{
    bool ok = false;
    double totalMs = 0;     // selectFolder until the event queue is empty
    double callMs = 0;      // selectFolder alone
    std::vector<Phase> phases;
    double afterCallMs = 0; // from the return of selectFolder until the queue is empty
    double firstPaintMs = -1;
    double firstPaintEndMs = -1; // from the start
    std::vector<Block> blocks;   // every block of the event loop, longest first
    std::vector<double> timeline; // the blocks in their order, ms
    int turns = 0;
    double longestTurnMs = 0;
    double bytesPerMessage = 0;     // peak above the start
    double keptBytesPerMessage = 0; // resident afterwards above the start

    double phase(const char *name) const
    {
        for (const Phase &p : phases) {
            if (std::strcmp(p.name, name) == 0)
                return p.ms();
        }
        return -1;
    }
    Block longest() const { return blocks.empty() ? Block{} : blocks.front(); }
};

const char *const kClear = "letting the shown list go";
const char *const kScan = "scan with the row building";
const char *const kHandOver = "until the model reset";
const char *const kReset = "model reset with the rows";
const char *const kSort = "sort";
const char *const kRest = "rest of selectFolder";

// The names of the phases that take a noticeable part of [from, to].
QString phasesWithin(const std::vector<Phase> &phases, Clock::time_point from, Clock::time_point to)
{
    const double length = msSince(from, to);
    QStringList names;
    for (const Phase &p : phases) {
        if (!p.start || !p.end)
            continue;
        const double overlap = msSince(std::max(from, *p.start), std::min(to, *p.end));
        if (overlap > 2 && overlap > 0.05 * length)
            names << QString::fromLatin1(p.name);
    }
    return names.isEmpty() ? QStringLiteral("?") : names.join(QStringLiteral(", "));
}

// Shows node (a folder of records messages, none deleted) through selectFolder and runs
// the event loop until the list is complete, painted and the queue is empty.
ShowResult showFolder(TfmTarvio &window, TFolderNode *node, int records, bool watchMemory)
{
    ShowResult r;
    BenchApplication *app = benchApp();
    TMailListModel *model = window.mailModel();
    MailListView *view = window.mailView();

    std::vector<std::pair<QByteArray, Clock::time_point>> marks;
    const auto mark = [&marks](const char *what) { marks.emplace_back(what, Clock::now()); };
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [&] { mark("aboutToReset"); })
                << QObject::connect(model, &QAbstractItemModel::modelReset, [&] { mark("reset"); })
                << QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, [&] { mark("aboutToSort"); })
                << QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { mark("sorted"); });

    OperationControl *own = window.busyLock().control();
    RecordingControl control(own, records);
    window.busyLock().setControl(&control);
    app->events.clear();
    app->paints.clear();
    app->watchedViewport = view->viewport();
    app->listComplete = [model, records] { return model->count() == records; };

    const std::optional<qint64> before = watchMemory ? startPeakWatch() : std::nullopt;
    app->recording = true;
    const Clock::time_point start = Clock::now();
    window.selectFolder(node);
    const Clock::time_point returned = Clock::now();
    const std::optional<Clock::time_point> end = runUntilIdle([&] {
        return model->count() == records && !app->paints.empty() && !window.idleFlags().ShowFirstPending
            && window.IsIdle();
    });
    app->recording = false;
    if (watchMemory) {
        r.bytesPerMessage = peakBytesPerMessage(before, records);
        const std::optional<qint64> resident = statusKb("VmRSS");
        if (before && resident)
            r.keptBytesPerMessage = double(*resident - *before) * 1024.0 / records;
    }
    window.busyLock().setControl(own);
    for (const QMetaObject::Connection &c : connections)
        QObject::disconnect(c);
    if (!end || model->count() != records)
        return r;
    r.ok = true;
    r.totalMs = msSince(start, *end);
    r.callMs = msSince(start, returned);
    r.afterCallMs = msSince(returned, *end);

    // ReadMailsInFolder resets the model twice: empty first, then with the rows.
    std::optional<Clock::time_point> cleared, rowsReset, rowsResetDone, sortStart, sortEnd;
    int resets = 0;
    for (const auto &[what, when] : marks) {
        if (what == "aboutToReset")
            ++resets;
        if (what == "reset" && resets == 1 && !cleared)
            cleared = when;
        else if (what == "aboutToReset" && resets == 2)
            rowsReset = when;
        else if (what == "reset" && resets == 2 && !rowsResetDone)
            rowsResetDone = when;
        else if (what == "aboutToSort" && !sortStart)
            sortStart = when;
        else if (what == "sorted" && !sortEnd)
            sortEnd = when;
    }
    const bool counted = control.checks == qint64(records);
    const std::optional<Clock::time_point> scanEnd = counted ? control.scanEnd : std::nullopt;
    r.phases = {
        {kClear, start, cleared},
        {kScan, cleared, scanEnd},
        {kHandOver, scanEnd, rowsReset},
        {kReset, rowsReset, rowsResetDone},
        {kSort, sortStart, sortEnd},
        {kRest, sortEnd ? sortEnd : rowsResetDone, returned},
    };
    if (!app->paints.empty()) {
        r.firstPaintMs = app->paints.front().ms;
        r.firstPaintEndMs = msSince(start, app->paints.front().start) + app->paints.front().ms;
    }

    // The blocks: inside selectFolder from turn to turn, after it each event on its own.
    r.turns = static_cast<int>(control.turns.size());
    Clock::time_point free = start;
    for (const Turn &turn : control.turns) {
        r.blocks.push_back({msSince(free, turn.entry), phasesWithin(r.phases, free, turn.entry)});
        r.longestTurnMs = std::max(r.longestTurnMs, msSince(turn.entry, turn.exit));
        free = turn.exit;
    }
    r.blocks.push_back({msSince(free, returned), phasesWithin(r.phases, free, returned)});
    bool paintSeen = false;
    for (const TimedEvent &e : app->events) {
        if (e.start < returned)
            continue;
        QString what = QStringLiteral("event after the call");
        if (e.type == QEvent::UpdateRequest && !paintSeen) {
            what = QStringLiteral("first paint");
            paintSeen = true;
        } else if (e.type == QEvent::UpdateRequest) {
            what = QStringLiteral("paint");
        } else if (e.type == QEvent::Timer) {
            what = QStringLiteral("idle pass (first message shown)");
        }
        r.blocks.push_back({e.ms, what});
    }
    for (const Block &b : r.blocks)
        r.timeline.push_back(b.ms);
    std::sort(r.blocks.begin(), r.blocks.end(), [](const Block &a, const Block &b) { return a.ms > b.ms; });
    return r;
}

// --- the steps outside the window

struct Steps
{
    double scanMs = 0;
    double rowsMs = 0;
    double decodeMs = 0;
    double datesMs = 0;
    double parserMs = 0;
    double freeScanMs = 0;
    double setRowsMs = 0;
    double sortMs = 0;
    double keySortMs = 0;
    double subjectSortMs = 0;
    double freeRowsMs = 0;
    double scanBytesPerMessage = 0;
};

std::optional<Steps> runSteps(const QString &dataDir)
{
    Steps s;
    MailStore store(dataDir);
    store.AskEveryTime = false;
    TOrdnerData folder;
    folder.FileName = QStringLiteral("Posteingang");
    folder.Name = folder.FileName;

    // The heap is trimmed as before the window's open: both start alike.
    const std::optional<qint64> before = startPeakWatch();
    auto mails = std::make_unique<TMailsLocal>();
    Clock::time_point scanStart = Clock::now();
    const int present = store.ReadFolder(*mails, folder);
    s.scanMs = msSince(scanStart, Clock::now());
    if (present != g_messages || static_cast<int>(mails->Items.size()) != g_messages || mails->Damage)
        return std::nullopt;
    s.scanBytesPerMessage = peakBytesPerMessage(before, g_messages);

    // The parts of ReadMailsInFolder's row building on their own: decoding the texts (the
    // list does it only for the rows it draws), the date key, and GMime's date parser that
    // the key leaves the unusual forms to. Then the row building itself, which takes the
    // scan's values over.
    qsizetype characters = 0;
    Clock::time_point t = Clock::now();
    for (const TOneMailLocal &mail : mails->Items)
        characters += decodeHeaderText(mail.Headers.from).size() + decodeHeaderText(mail.Headers.to).size()
            + decodeHeaderText(mail.Headers.subject).size();
    s.decodeMs = msSince(t, Clock::now());
    int valid = 0;
    t = Clock::now();
    for (const TOneMailLocal &mail : mails->Items)
        valid += messageDateKey(mail.Headers.date) != kNoMessageDate ? 1 : 0;
    s.datesMs = msSince(t, Clock::now());
    int parsed = 0;
    t = Clock::now();
    for (const TOneMailLocal &mail : mails->Items)
        parsed += parseMessageDate(mail.Headers.date).isValid() ? 1 : 0;
    s.parserMs = msSince(t, Clock::now());
    if (characters == 0 || valid != g_messages || parsed != g_messages)
        return std::nullopt;

    std::vector<MailRow> rows;
    rows.reserve(mails->Items.size());
    t = Clock::now();
    for (TOneMailLocal &mail : mails->Items)
        rows.emplace_back(std::move(mail), true);
    s.rowsMs = msSince(t, Clock::now());
    t = Clock::now();
    mails.reset();
    s.freeScanMs = msSince(t, Clock::now());

    // What a sort by date costs when it reads the keys in one pass and sorts them with
    // their row numbers, for comparison with the model's sort.
    std::vector<std::pair<qint64, int>> keys;
    t = Clock::now();
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(rows[i].dateKey, static_cast<int>(i));
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    s.keySortMs = msSince(t, Clock::now());

    TMailListModel model;
    t = Clock::now();
    model.setRows(std::move(rows), false);
    s.setRowsMs = msSince(t, Clock::now());
    t = Clock::now();
    model.sortRows(TMailListModel::DateColumn, false);
    s.sortMs = msSince(t, Clock::now());
    if (model.count() != g_messages || model.row(0).dateKey != keys.front().first)
        return std::nullopt;
    // A click on "Betreff": every subject decoded and given a collation key.
    t = Clock::now();
    model.sortRows(TMailListModel::SubjectColumn, true);
    s.subjectSortMs = msSince(t, Clock::now());
    t = Clock::now();
    model.clear();
    s.freeRowsMs = msSince(t, Clock::now());
    return s;
}

// --- scrolling

struct Scroll
{
    int frames = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
    int slowest = -1; // the frame that took longest, counted from 0
    int visibleRows = 0;
};

Scroll scrollThrough(MailListView *view)
{
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    view->viewport()->repaint();
    std::vector<double> frames;
    const int step = std::max(1, bar->pageStep());
    for (int value = step; ; value += step) {
        const int target = std::min(value, bar->maximum());
        const Clock::time_point t = Clock::now();
        bar->setValue(target);
        view->viewport()->repaint();
        frames.push_back(msSince(t, Clock::now()));
        if (target >= bar->maximum())
            break;
    }
    Scroll s;
    s.frames = static_cast<int>(frames.size());
    s.medianMs = median(frames);
    s.p99Ms = percentile(frames, 99);
    if (!frames.empty()) {
        const auto slowest = std::max_element(frames.begin(), frames.end());
        s.maxMs = *slowest;
        s.slowest = static_cast<int>(slowest - frames.begin());
    }
    s.visibleRows = step;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const double load = loadAverage();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv); // takes Qt's own arguments out of argv
    OwnArguments own;
    own.number("messages", "N", &g_messages)
        .number("repetitions", "R", &g_repetitions)
        .text("dir", "DIR", &g_dir)
        .flag("no-scroll", &g_scroll, false);
    if (!own.takeAll(argc, argv))
        return 2;
    HeadlessInteraction headless;
    ScopedInteraction scoped(headless);

    Clock::time_point t = Clock::now();
    const std::optional<Fixture> fixture = makeFixture();
    if (!fixture)
        return 1;
    warm(fixture->inbox);
    std::printf("program directory: %s, inbox %d messages, %.1f MB (ready in %.1f s)\n", qPrintable(fixture->dir),
                g_messages, fixture->inboxBytes / 1e6, msSince(t, Clock::now()) / 1000);

    Profile profile(fixture->dir);
    TfmTarvio window(profile, {QStringLiteral("tarvio")});
    if (!window.FormCreate()) {
        std::fprintf(stderr, "bench_window_list: the window did not start\n");
        return 1;
    }
    window.resize(1280, 800);
    window.show();
    t = Clock::now();
    const bool started = runUntilIdle([&] {
                             return !window.idleFlags().StartPending && window.mailModel()->count() == g_messages
                                 && !window.idleFlags().ShowFirstPending && window.IsIdle();
                         }).has_value();
    TFolderNode *inbox = window.folderTree().InboxFolder;
    TFolderNode *small = folderNamed(window.folderTree(), QStringLiteral("Projekte"));
    if (!started || !inbox || !small) {
        std::fprintf(stderr, "bench_window_list: the start did not show the inbox with %d messages\n", g_messages);
        return 1;
    }
    const std::optional<FolderCounts> smallCounts = window.store()->countMessages(small->Data);
    if (!smallCounts || smallCounts->messages <= 0) {
        std::fprintf(stderr, "bench_window_list: the folder Projekte is empty\n");
        return 1;
    }
    std::printf("start (first idle pass: folder tree, inbox shown): %.0f ms; window %dx%d, list viewport %dx%d; "
                "a row holds %zu bytes besides its texts\n",
                msSince(t, Clock::now()), window.width(), window.height(), window.mailView()->viewport()->width(),
                window.mailView()->viewport()->height(), sizeof(MailRow));
    const QString dataDir = profile.UserDataDir();

    std::vector<ShowResult> opens, leaves;
    std::vector<Steps> steps;
    for (int i = 0; i < g_repetitions; ++i) {
        const std::optional<Steps> s = runSteps(dataDir);
        if (!s) {
            std::fprintf(stderr, "bench_window_list: the bare scan did not list every message\n");
            return 1;
        }
        steps.push_back(*s);
        // Another folder is shown first: that lets the big list go.
        const ShowResult leave = showFolder(window, small, smallCounts->messages, false);
        const ShowResult open = showFolder(window, inbox, g_messages, true);
        if (!leave.ok || !open.ok) {
            std::fprintf(stderr, "bench_window_list: the window did not list every message\n");
            return 1;
        }
        leaves.push_back(leave);
        opens.push_back(open);
        std::printf("pass %d: bare scan %.0f ms; window open %.0f ms (selectFolder %.0f ms), ratio %.2f; "
                    "longest block %.0f ms (%s); leaving the inbox %.0f ms, longest block %.0f ms (%s)\n",
                    i + 1, s->scanMs, open.totalMs, open.callMs, open.totalMs / s->scanMs, open.longest().ms,
                    qPrintable(open.longest().where), leave.totalMs, leave.longest().ms,
                    qPrintable(leave.longest().where));
        std::fflush(stdout);
    }

    const auto med = [](const auto &list, auto value) {
        std::vector<double> values;
        for (const auto &item : list)
            values.push_back(value(item));
        return median(values);
    };
    const auto stepMs = [&](double Steps::*member) { return med(steps, [member](const Steps &s) { return s.*member; }); };
    const auto phaseMs = [&](const std::vector<ShowResult> &list, const char *name) {
        return med(list, [name](const ShowResult &r) { return r.phase(name); });
    };
    const double scan = stepMs(&Steps::scanMs);
    const double open = med(opens, [](const ShowResult &r) { return r.totalMs; });
    const ShowResult *worst = &opens.front();
    for (const ShowResult &r : opens) {
        if (r.longest().ms > worst->longest().ms)
            worst = &r;
    }

    std::printf("\nsteps outside the window (medians of %d):\n", g_repetitions);
    std::printf("  bare scan (ReadFolder)                    %6.0f ms\n", scan);
    std::printf("  row building (a MailRow each)             %6.0f ms\n", stepMs(&Steps::rowsMs));
    std::printf("    its date keys on their own                %6.0f ms\n", stepMs(&Steps::datesMs));
    std::printf("  for comparison: decoding From, To, Subject %5.0f ms\n", stepMs(&Steps::decodeMs));
    std::printf("  for comparison: GMime's date parser       %6.0f ms\n", stepMs(&Steps::parserMs));
    std::printf("  freeing the scan result                   %6.0f ms\n", stepMs(&Steps::freeScanMs));
    std::printf("  setRows (no view)                         %6.0f ms\n", stepMs(&Steps::setRowsMs));
    std::printf("  sortRows by date (no view)                %6.0f ms\n", stepMs(&Steps::sortMs));
    std::printf("    for comparison: (date, row) pairs sorted %5.0f ms\n", stepMs(&Steps::keySortMs));
    std::printf("  sortRows by subject (no view)             %6.0f ms\n", stepMs(&Steps::subjectSortMs));
    std::printf("  freeing the rows (model cleared)          %6.0f ms\n", stepMs(&Steps::freeRowsMs));
    for (const auto &[title, list] : {std::pair{"opening the inbox", &opens}, std::pair{"leaving it for a small folder", &leaves}}) {
        std::printf("window, %s (medians):\n", title);
        for (const char *name : {kClear, kScan, kHandOver, kReset, kSort, kRest})
            std::printf("  %-40s %6.0f ms\n", name, phaseMs(*list, name));
        std::printf("  %-40s %6.0f ms\n", "selectFolder in all", med(*list, [](const ShowResult &r) { return r.callMs; }));
        std::printf("  %-40s %6.0f ms (the first paint alone %.0f ms, done at %.0f ms)\n",
                    "after it until the queue is empty", med(*list, [](const ShowResult &r) { return r.afterCallMs; }),
                    med(*list, [](const ShowResult &r) { return r.firstPaintMs; }),
                    med(*list, [](const ShowResult &r) { return r.firstPaintEndMs; }));
        std::printf("  %-40s %6.0f ms\n", "in all", med(*list, [](const ShowResult &r) { return r.totalMs; }));
    }
    std::printf("event loop while opening (the run with the longest block): %d turns, longest turn %.1f ms; "
                "longest blocks:\n",
                worst->turns, worst->longestTurnMs);
    for (size_t i = 0; i < std::min<size_t>(5, worst->blocks.size()); ++i)
        std::printf("  %6.0f ms  %s\n", worst->blocks[i].ms, qPrintable(worst->blocks[i].where));
    std::printf("  in their order (ms):");
    for (double ms : worst->timeline)
        std::printf(" %.0f", ms);
    std::printf("\n");

    const Scroll scroll = g_scroll ? scrollThrough(window.mailView()) : Scroll{};
    std::printf("scrolling: %d frames of %d rows, median %.1f ms, 99th percentile %.1f ms, max %.1f ms (frame %d)\n",
                scroll.frames, scroll.visibleRows, scroll.medianMs, scroll.p99Ms, scroll.maxMs, scroll.slowest);

    const double openBytes = med(opens, [](const ShowResult &r) { return r.bytesPerMessage; });
    const double scanBytes = stepMs(&Steps::scanBytesPerMessage);
    std::printf("memory above the start, per message: window open peak %.0f bytes, kept afterwards %.0f; "
                "bare scan peak %.0f\n",
                openBytes, med(opens, [](const ShowResult &r) { return r.keptBytesPerMessage; }), scanBytes);

    std::printf("summary: bare scan %.2f s, window open %.2f s, ratio %.2f (goal <= 1.3); longest block %.0f ms "
                "(%s; goal <= 100); scroll frames %d, p99 %.1f ms, max %.1f ms (goal <= 50); %.0f bytes per message\n",
                scan / 1000, open / 1000, open / scan, worst->longest().ms, qPrintable(worst->longest().where),
                scroll.frames, scroll.p99Ms, scroll.maxMs, openBytes);
    printResultsRow(onlineCpus(), load, "%d | %.1f | %.2f | %.2f | %.2f | %.0f | %s | %d | %.1f | %.1f | %.0f |",
                    g_messages, fixture->inboxBytes / 1e6, scan / 1000, open / 1000, open / scan, worst->longest().ms,
                    worst->longest().where.toUtf8().constData(), scroll.frames, scroll.p99Ms, scroll.maxMs, openBytes);
    std::fflush(stdout);
    window.close();
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressWindow.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <chrono>

#include "TrainingSession.h"

namespace training {

namespace {

// Shows a trainer's answers as a summary, a table by kind and a chart by day, and exports them.
// Refresh gathers the answers not yet in the file, has LoadReport merge them with the stored ones
// into report_, fills the labels and table from it and ends in ShowChart, which draws the same
// report_. Changing the period runs that path again. SaveCsv doesn't use report_ but queries
// afresh, so an export can hold answers given since the last refresh.
QString Words(const std::string& s) {
    return QString::fromStdString(s);
}

// A dash stands for no answers, which also avoids dividing zero by zero; 2 right of 3 gives "67
// %".
QString Percent(int right, int answers) {
    return answers == 0 ? QStringLiteral("—")
                        : QStringLiteral("%1 %").arg(qRound(100.0 * right / answers));
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ProgressWindow::ProgressWindow(TrainingSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("Успехи — %1").arg(Words(session.Program())));
    resize(760, 620);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Период:"), this));
    periodChoice = new QComboBox(this);
    // The items must keep the order of Period, since SelectedPeriod casts the index straight to
    // it.
    periodChoice->addItems({QStringLiteral("этот сеанс"), QStringLiteral("сегодня"),
                            QStringLiteral("7 дней"), QStringLiteral("30 дней"),
                            QStringLiteral("всё время")});
    periodChoice->setCurrentIndex(static_cast<int>(Period::Week));
    top->addWidget(periodChoice);
    summary = new QLabel(this);
    top->addWidget(summary, 1);
    layout->addLayout(top);

    storeNote = new QLabel(this);
    storeNote->setWordWrap(true);
    storeNote->setStyleSheet(QStringLiteral("color: #a00000"));
    storeNote->hide();
    layout->addWidget(storeNote);

    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // This line is only the area's upper edge and is not added to the chart as a series, so it
    // gets the chart as its parent to be freed with it.
    answersLine = new QLineSeries(chart);
    auto* answersArea = new QAreaSeries(answersLine);
    answersArea->setName(QStringLiteral("ответов за день"));
    answersArea->setColor(QColor(0x9f, 0xc5, 0xe8));
    answersArea->setBorderColor(QColor(0x3d, 0x85, 0xc6));
    shareLine = new QLineSeries;
    shareLine->setName(QStringLiteral("верно, %"));
    shareLine->setColor(QColor(0x38, 0x76, 0x1d));
    shareLine->setPointsVisible(true);
    shareLine->setMarkerSize(6);
    chart->addSeries(answersArea);
    chart->addSeries(shareLine);
    auto* days = new QDateTimeAxis;
    days->setFormat(QStringLiteral("dd.MM"));
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%d"));
    counts->setTitleText(QStringLiteral("ответов"));
    auto* share = new QValueAxis;
    share->setRange(0, 100);
    share->setLabelFormat(QStringLiteral("%d"));
    share->setTitleText(QStringLiteral("% верно"));
    // Axes have to belong to the chart before a series can attach to them. Both series share the
    // day axis, but each has its own vertical one, so that large daily counts don't flatten the
    // percentages.
    chart->addAxis(days, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    chart->addAxis(share, Qt::AlignRight);
    answersArea->attachAxis(days);
    answersArea->attachAxis(counts);
    shareLine->attachAxis(days);
    shareLine->attachAxis(share);
    chartView = new QChartView(chart, this);
    // Vector drawing at the screen's own pixels: sharp at every device pixel ratio.
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumHeight(240);
    layout->addWidget(chartView, 3);

    kindsTable = new QTreeWidget(this);
    kindsTable->setRootIsDecorated(false);
    kindsTable->setHeaderLabels({QStringLiteral("Задание"), QStringLiteral("Ответов"),
                                 QStringLiteral("Верно"), QStringLiteral("Чаще всего путают с")});
    // The two text columns share the spare width, while the number columns take only what their
    // contents need.
    kindsTable->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    kindsTable->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    kindsTable->header()->setStretchLastSection(false);
    for (int column : {1, 2})
        kindsTable->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    layout->addWidget(kindsTable, 2);

    auto* bottom = new QHBoxLayout;
    practiseBox = new QCheckBox(QStringLiteral("работа над ошибками"), this);
    practiseBox->setToolTip(QStringLiteral(
        "Задания, на которые за 30 дней дано меньше 80 % верных ответов, будут встречаться "
        "вдвое чаще."));
    // Set before the toggled signal is connected, so opening the window doesn't announce a change
    // of mode.
    practiseBox->setChecked(session.practiseMistakes);
    bottom->addWidget(practiseBox);
    bottom->addStretch();
    csvButton = new QPushButton(QStringLiteral("Сохранить как CSV…"), this);
    bottom->addWidget(csvButton);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Connected after the initial index is set, so the first load happens once, in the Refresh
    // that closes the constructor.
    connect(periodChoice, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(practiseBox, &QCheckBox::toggled, this, [this](bool on) {
        // The session is updated before the signal goes out, so a listener that asks it sees the
        // new mode.
        session_.practiseMistakes = on;
        emit PractiseMistakesChanged(on);
    });
    connect(csvButton, &QPushButton::clicked, this, [this] { OnSaveCsvClicked(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    Refresh();
}

ProgressWindow::~ProgressWindow() = default;

Period ProgressWindow::SelectedPeriod() const {
    return static_cast<Period>(periodChoice->currentIndex());
}

// The time is read on each call, so a window left open past midnight moves on to the new day at
// its next refresh.
ReportQuery ProgressWindow::Query() const {
    return {session_.Program(), SelectedPeriod(), session_.Id(), NowMs()};
}

// Picks the answers' source. With a readable store, the file gives what is written and Pending the
// rest; with no store or an unreadable one, path stays empty and the session's own answers are the
// whole report.
void ProgressWindow::Refresh() {
    AnswerStore* store = session_.Store();
    std::string path;
    std::vector<AnswerRecord> extra;
    QString note;
    if (store == nullptr) {
        extra.assign(session_.Answers().begin(), session_.Answers().end());
    } else {
        const StoreStatus status = store->Status();
        if (!status.problem.empty())
            note = Words(status.problem) + QLatin1Char(' ') + Words(status.done);
        if (store->Readable()) path = store->Path();
        // What is not in the file yet: waiting, or never to be written.
        extra = store->Readable() ? store->Pending()
                                  : std::vector<AnswerRecord>(session_.Answers().begin(),
                                                              session_.Answers().end());
    }
    report_ = LoadReport(path, extra, Query());
    // A read error is added after the store's own note, not put in its place. The report still
    // holds the extra answers then, so the table and chart below are filled all the same.
    if (!report_.error.empty()) note += (note.isEmpty() ? "" : " ") + Words(report_.error);
    storeNote->setText(note);
    storeNote->setVisible(!note.isEmpty());

    summary->setText(QStringLiteral("Ответов: %1, верно: %2")
                         .arg(report_.answers)
                         .arg(Percent(report_.right, report_.answers)));
    kindsTable->clear();
    for (const KindRow& row : report_.kinds) {
        auto* item = new QTreeWidgetItem(kindsTable);
        item->setText(0, Words(row.words));
        item->setText(1, QString::number(row.answers));
        item->setText(2, Percent(row.right, row.answers));
        // Kinds without a counted mistake leave the last column blank.
        if (row.mistakenCount > 0)
            item->setText(
                3, QStringLiteral("%1 (%2)").arg(Words(row.mistakenFor)).arg(row.mistakenCount));
        for (int column : {1, 2}) item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    ShowChart();
}

// Draws report_.days as steps, two points a day. Say Monday has 3 answers and Thursday 5: the line
// runs at 3 from Monday's to Tuesday's midnight, drops to 0, stays there until Thursday's
// midnight, then runs at 5 until Friday's. This relies on the days coming oldest first, since each
// gap is found by comparing with the day before in the list.
void ProgressWindow::ShowChart() {
    QList<QPointF> steps;
    QList<QPointF> shares;
    int most = 0;
    QDateTime first;
    QDateTime last;
    QDate previous;
    for (const DayRow& day : report_.days) {
        const QDate date = QDate::fromString(Words(day.day), Qt::ISODate);
        // Both edges come from the calendar and not from adding 24 hours, so neighbouring steps
        // still meet when a clock change makes a day shorter or longer.
        const QDateTime start = date.startOfDay();
        const QDateTime end = date.addDays(1).startOfDay();
        // Days without answers lie at zero between the steps.
        if (previous.isValid() && previous.addDays(1) != date) {
            steps.append(
                {static_cast<qreal>(previous.addDays(1).startOfDay().toMSecsSinceEpoch()), 0});
            steps.append({static_cast<qreal>(start.toMSecsSinceEpoch()), 0});
        }
        steps.append(
            {static_cast<qreal>(start.toMSecsSinceEpoch()), static_cast<qreal>(day.answers)});
        steps.append(
            {static_cast<qreal>(end.toMSecsSinceEpoch()), static_cast<qreal>(day.answers)});
        // The share sits twelve hours into the day, around the middle of its step. The division
        // relies on the report listing only days with answers.
        shares.append({static_cast<qreal>(start.addSecs(12 * 3600).toMSecsSinceEpoch()),
                       100.0 * day.right / day.answers});
        most = std::max(most, day.answers);
        if (!first.isValid()) first = start;
        last = end;
        previous = date;
    }
    // Replacing the whole list also clears the old curve when the period has no answers.
    answersLine->replace(steps);
    shareLine->replace(shares);
    QChart* chart = chartView->chart();
    auto* days = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).value(0));
    // The period's days up to today, and never fewer than a week, so that one day reads as
    // a bar and not as the whole chart.
    const QDateTime end = QDate::currentDate().addDays(1).startOfDay();
    // Without answers the range starts out empty, at tomorrow's midnight, and the lines below pull
    // its start back.
    QDateTime start = first.isValid() ? first : end;
    const std::int64_t periodStart = PeriodStartMs(SelectedPeriod(), Query().nowMs);
    // Zero means the period has no fixed start; taken as a date, it would stretch the axis back to
    // 1970.
    if (periodStart > 0) start = std::min(start, QDateTime::fromMSecsSinceEpoch(periodStart));
    start = std::min(start, end.addDays(-7));
    // The end moves out if the latest answer is dated after today, so its step stays in view.
    days->setRange(start, std::max(end, last.isValid() ? last : end));
    const qint64 spanDays = start.daysTo(end);
    // A tick for each midnight, up to 8. A week has 7 days and so 8 edges; longer spans keep 8
    // ticks set wider apart.
    days->setTickCount(static_cast<int>(std::clamp<qint64>(spanDays + 1, 2, 8)));
    // Over long spans the year tells more than the day, and the same month may appear twice.
    days->setFormat(spanDays > 300 ? QStringLiteral("MM.yyyy") : QStringLiteral("dd.MM"));
    // The counts axis is recognised by its title, so this text must match the one set in the
    // constructor. The share axis is passed over and keeps its 0 to 100.
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical)) {
        auto* value = qobject_cast<QValueAxis*>(axis);
        if (value != nullptr && value->titleText() == QStringLiteral("ответов")) {
            // At least 1, so that the range isn't empty when there are no answers; it is then
            // widened to round tick values.
            value->setRange(0, std::max(most, 1));
            value->applyNiceNumbers();
        }
    }
}

// Chooses its sources as Refresh does, so an unreadable store still lets the session's own answers
// be exported.
QString ProgressWindow::SaveCsv(const QString& path) {
    AnswerStore* store = session_.Store();
    const bool readable = store != nullptr && store->Readable();
    const std::vector<AnswerRecord> extra =
        readable ? store->Pending()
                 : std::vector<AnswerRecord>(session_.Answers().begin(), session_.Answers().end());
    return Words(
        ExportCsv(readable ? store->Path() : std::string(), extra, Query(), path.toStdString()));
}

void ProgressWindow::OnSaveCsvClicked() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Сохранить как CSV…"),
        folder + QStringLiteral("/%1-%2.csv")
                     .arg(Words(session_.Program()), QDate::currentDate().toString(Qt::ISODate)),
        QStringLiteral("CSV (*.csv)"));
    // The path is empty when the student cancels the dialog, which is not an error.
    if (path.isEmpty()) return;
    const QString error = SaveCsv(path);
    if (!error.isEmpty()) QMessageBox::warning(this, windowTitle(), error);
}

}  // namespace training

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include "ProgressReport.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class QChartView;
class QLineSeries;

namespace training {

class TrainingSession;

// "Успехи": a trainer's answers of a chosen period, per kind of task, weakest first, with
// what each is most often mistaken for, and a chart of answers and share right per day.
// Reads the store when opened and when the period changes; owner thread only.
class ProgressWindow : public QDialog {
    Q_OBJECT

  public:
    ProgressWindow(TrainingSession& session, QWidget* parent = nullptr);
    ~ProgressWindow() override;

    QComboBox* periodChoice = nullptr;
    QLabel* storeNote = nullptr;  // what is wrong with the store and what was done
    QLabel* summary = nullptr;
    QChartView* chartView = nullptr;
    QLineSeries* answersLine = nullptr;  // the upper edge of the answers' steps, two points a day
    QLineSeries* shareLine = nullptr;    // per cent right, one point a day with answers
    QTreeWidget* kindsTable = nullptr;
    QCheckBox* practiseBox = nullptr;  // "работа над ошибками"
    QPushButton* csvButton = nullptr;

    Period SelectedPeriod() const;
    const Report& Shown() const { return report_; }
    // Reads the store again for the chosen period.
    void Refresh();
    // Writes the period's answers to a CSV file; the error in Russian, empty on success.
    QString SaveCsv(const QString& path);

  signals:
    void PractiseMistakesChanged(bool on);

  private:
    ReportQuery Query() const;
    void OnSaveCsvClicked();
    void ShowChart();

    TrainingSession& session_;
    Report report_;
};

}  // namespace training

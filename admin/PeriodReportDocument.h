#pragma once
#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <memory>

#include "PeriodReport.h"

class QPagedPaintDevice;
class QTextDocument;

// The period report as a printable document: a title with the node and the period, one table of
// shifts per shop with its total row, the totals per shop and over the node's shops, and a bar
// chart of deposits and withdrawals per day. Printing, the print preview, the PDF file and the
// on-screen view all lay out this one document.
class TPeriodReportDocument {
  Q_DECLARE_TR_FUNCTIONS(TPeriodReportDocument)

 public:
  // The chart's resource name in the document.
  static QString ChartUrl() { return QStringLiteral("report://chart.png"); }

  static QString Html(const TPeriodReport& aReport);
  // Deposits and withdrawals per day as pairs of bars on a white ground, for paper and screen
  // alike; a null image when the period has no transactions.
  static QImage Chart(const TPeriodReport& aReport, int aWidth = 720, int aHeight = 260);
  // The document with the chart as its resource.
  static std::unique_ptr<QTextDocument> New(const TPeriodReport& aReport);
  // Lays the report out on aDevice's pages (a printer or a PDF writer).
  static void Print(const TPeriodReport& aReport, QPagedPaintDevice* aDevice);
};

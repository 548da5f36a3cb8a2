/*
 * Turns a TPeriodReport into HTML for a QTextDocument and draws its per-day bar chart as an image.
 * New joins the two: it registers the Chart image under ChartUrl() and then sets the Html, whose
 * image reference names that same URL. Print, and every other output built on New, lays out that
 * one document, so a change to Html or Chart shows up in all of them at once.
 */
#include "PeriodReportDocument.h"

#include <QFont>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "MainTab.h"
#include "NumberFormat.h"

namespace {

// A cell; numbers are right-aligned, numbers and dates stay on one line, texts wrap.
QString Cell(const QString& aText, bool aNumber = false, bool aOneLine = false) {
  // Escapes first and only then swaps spaces for non-breaking space entities, so the inserted
  // entities are not escaped in turn; e.g. Cell("1 234", true) gives a right-aligned cell reading
  // 1, a non-breaking space and 234.
  QString text = aText.toHtmlEscaped();
  if (aNumber || aOneLine) text.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
  return QStringLiteral("<td%1>%2</td>").arg(aNumber ? QStringLiteral(" align=\"right\"") : QString(), text);
}

// The four cells shared by shift rows, shop total rows and the totals table, in the order In, Out,
// Total, Transactions; the Shifts count is left to the caller.
QString TotalsCells(const TReportTotals& aTotals) {
  return Cell(FormatTransactionAmount(aTotals.In), true) + Cell(FormatTransactionAmount(aTotals.Out), true) +
         Cell(FormatTransactionAmount(aTotals.Total), true) + Cell(QString::number(aTotals.Transactions), true);
}

// The deposit and withdrawal bar colours, used for the legend swatches as well.
const QColor cInColour(0x2e, 0x7d, 0x32);
const QColor cOutColour(0xc6, 0x28, 0x28);

}  // namespace

QString TPeriodReportDocument::Html(const TPeriodReport& aReport) {
  QString html = QStringLiteral(
      "<html><head><style>"
      "table { border-collapse: collapse; } th, td { padding: 2px 6px; } th { background: #e8e8e8; }"
      "tr.total td { font-weight: bold; border-top: 1px solid black; }"
      "</style></head><body>");
  const QString title = aReport.Manager ? tr("Period report: %1 and every shop below").arg(aReport.NodeName)
                                        : tr("Period report: shop %1").arg(aReport.NodeName);
  html += QStringLiteral("<h2>%1</h2>").arg(title.toHtmlEscaped());
  html +=
      QStringLiteral("<p>") +
      tr("From %1 to %2").arg(FormatDateTimeLabel(aReport.From), FormatDateTimeLabel(aReport.To)).toHtmlEscaped() +
      QStringLiteral("<br/>") +
      tr("Shifts that overlap the period are listed whole. Made %1.").arg(FormatDateTimeLabel(Now())).toHtmlEscaped() +
      QStringLiteral("</p>");

  // Built once and reused for each shop's table; its eight captions match the eight cells of each
  // shift row and of the shop total row.
  const QString shiftHeader = QStringLiteral("<tr>") + [] {
    QString cells;
    for (const QString& caption : {tr("Shift"), tr("Shift start date"), tr("Shift end date"), tr("Deposit (IN)"),
                                   tr("Withdraw (OUT)"), tr("Total amount"), tr("Transactions count"), tr("Notes")})
      cells += QStringLiteral("<th>%1</th>").arg(caption.toHtmlEscaped());
    return cells;
  }() + QStringLiteral("</tr>");
  for (const TReportShop& shop : aReport.Shops) {
    QString heading = shop.Name;
    if (aReport.Manager && !shop.Owner.isEmpty()) heading = tr("%1 (manager %2)").arg(shop.Name, shop.Owner);
    html += QStringLiteral("<h3>%1</h3>").arg(heading.toHtmlEscaped());
    // A shop without shifts gets a note instead of a table, but it still gets its row in the
    // totals table below.
    if (shop.Shifts.empty()) {
      html += QStringLiteral("<p>%1</p>").arg(tr("No shifts in the period.").toHtmlEscaped());
      continue;
    }
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" width=\"100%\">") + shiftHeader;
    for (const TReportShift& shift : shop.Shifts) {
      html += QStringLiteral("<tr>") + Cell(QString::number(shift.ShiftID), true) +
              Cell(FormatDateTimeLabel(shift.StartTime), false, true) +
              Cell(shift.Open ? tr("open") : FormatDateTimeLabel(shift.EndTime), false, true) +
              TotalsCells(shift.Totals) + Cell(shift.Notes) + QStringLiteral("</tr>");
    }
    // The label, the plural shift count and an empty cell fill the Shift, start and end columns,
    // so the totals line up under In, Out, Total and Transactions; the last empty cell is the
    // Notes column.
    html += QStringLiteral("<tr class=\"total\">") + Cell(tr("Total")) +
            Cell(tr("%n shift(s)", nullptr, shop.Totals.Shifts)) + Cell(QString()) + TotalsCells(shop.Totals) +
            Cell(QString()) + QStringLiteral("</tr></table>");
  }

  html += QStringLiteral("<h3>%1</h3>").arg(tr("Totals").toHtmlEscaped());
  html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" width=\"100%\"><tr>");
  for (const QString& caption : {tr("Shop"), tr("Shifts count"), tr("Deposit (IN)"), tr("Withdraw (OUT)"),
                                 tr("Total amount"), tr("Transactions count")})
    html += QStringLiteral("<th>%1</th>").arg(caption.toHtmlEscaped());
  html += QStringLiteral("</tr>");
  for (const TReportShop& shop : aReport.Shops)
    html += QStringLiteral("<tr>") + Cell(shop.Name) + Cell(QString::number(shop.Totals.Shifts), true) +
            TotalsCells(shop.Totals) + QStringLiteral("</tr>");
  html += QStringLiteral("<tr class=\"total\">") + Cell(tr("All shops (%n)", nullptr, int(aReport.Shops.size()))) +
          Cell(QString::number(aReport.Totals.Shifts), true) + TotalsCells(aReport.Totals) +
          QStringLiteral("</tr></table>");

  // The image is referenced only when there are days, matching New, which adds the chart resource
  // only when Chart is not null.
  if (!aReport.Days.empty()) {
    html += QStringLiteral("<h3>%1</h3>").arg(tr("Deposits and withdrawals per day").toHtmlEscaped());
    html += QStringLiteral("<p><img src=\"%1\" width=\"600\"/></p>").arg(ChartUrl());
  }
  html += QStringLiteral("</body></html>");
  return html;
}

QImage TPeriodReportDocument::Chart(const TPeriodReport& aReport, int aWidth, int aHeight) {
  if (aReport.Days.empty()) return QImage();
  QImage image(aWidth, aHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(12);
  painter.setFont(font);
  const QFontMetrics metrics(font);

  // The y axis runs from zero to the largest single In or Out of any day; e.g. days with In 500
  // and Out 120 give top 500. If every value is zero or less, top becomes 1 so the height division
  // stays defined.
  double top = 0;
  for (const TReportDay& day : aReport.Days) top = std::max({top, day.In, day.Out});
  if (top <= 0) top = 1;
  const QString topText = FormatTransactionAmount(top);
  // The left margin fits the top value's label plus 12 pixels; the legend takes one text line plus
  // 8 pixels above the plot, and the space below the plot holds the date labels.
  const int left = metrics.horizontalAdvance(topText) + 12;
  const int legend = metrics.height() + 8;
  const QRect plot(left, legend + 4, aWidth - left - 8, aHeight - legend - metrics.height() - 16);

  // Legend.
  int x = left;
  for (const auto& [colour, text] :
       {std::pair{cInColour, tr("Deposit (IN)")}, std::pair{cOutColour, tr("Withdraw (OUT)")}}) {
    painter.fillRect(QRect(x, 4, 12, 12), colour);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(x + 16, 4 + metrics.ascent()), text);
    x += 16 + metrics.horizontalAdvance(text) + 24;
  }
  // Axes and the top value.
  painter.setPen(Qt::black);
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());
  painter.drawText(QRect(0, plot.top() - metrics.height() / 2, left - 6, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, topText);
  painter.drawText(QRect(0, plot.bottom() - metrics.height() / 2, left - 6, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));

  const int count = int(aReport.Days.size());
  // Each day gets an equal slot, and each bar is 35% of a slot clamped to 1..40 pixels; e.g. a
  // 650-pixel plot with 10 days gives slots of 65 and bars of 22.75, while with 2 days the 113.75
  // is clamped to 40. The In bar sits left of the slot's centre and the Out bar right of it.
  const double slot = double(plot.width()) / count;
  const double bar = std::max(1.0, std::min(40.0, slot * 0.35));
  for (int i = 0; i < count; ++i) {
    const TReportDay& day = aReport.Days[size_t(i)];
    const double centre = plot.left() + slot * (i + 0.5);
    // Negative amounts draw at zero height; e.g. with top 500 and a 200-pixel plot, In 125 gives a
    // 50-pixel bar.
    const auto height = [&](double aValue) { return plot.height() * std::max(0.0, aValue) / top; };
    painter.fillRect(QRectF(centre - bar, plot.bottom() - height(day.In), bar, height(day.In)), cInColour);
    painter.fillRect(QRectF(centre, plot.bottom() - height(day.Out), bar, height(day.Out)), cOutColour);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(centre - slot / 2, plot.bottom() + 4, slot, metrics.height()), Qt::AlignCenter,
                     day.Day.toString(QStringLiteral("dd.MM")));
  }
  return image;
}

std::unique_ptr<QTextDocument> TPeriodReportDocument::New(const TPeriodReport& aReport) {
  auto document = std::make_unique<QTextDocument>();
  // A report's size on paper: small enough for the date columns to stay on one line.
  QFont font = document->defaultFont();
  font.setPointSizeF(8);
  document->setDefaultFont(font);
  const QImage chart = Chart(aReport);
  // The resource goes in before setHtml, so the image is already there when the HTML that names it
  // is laid out.
  if (!chart.isNull()) document->addResource(QTextDocument::ImageResource, QUrl(ChartUrl()), chart);
  document->setHtml(Html(aReport));
  return document;
}

void TPeriodReportDocument::Print(const TPeriodReport& aReport, QPagedPaintDevice* aDevice) {
  // The document lives only for this call; print spreads it over the device's pages at the
  // device's page size.
  const auto document = New(aReport);
  document->print(aDevice);
}

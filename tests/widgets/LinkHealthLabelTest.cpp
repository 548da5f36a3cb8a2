// The link's health as the consoles show it.
#include <gtest/gtest.h>

#include <QTest>

#include "LinkHealthLabel.h"
#include "LinkHealthText.h"

// Ages below 10 s print with one decimal and are truncated, not rounded: 250 ms reads 0.2 s and
// 9999 ms reads 9.9 s. A default info shows dashes for the unknown RTT and frame age.
TEST(LinkHealthText, SaysWhatIsKnownAndDashesWhatIsNot) {
  TncLinkHealthInfo fresh;
  TncLinkHealthInfo busy;
  busy.Connected = true;
  busy.RoundTripMs = 42;
  busy.RoundTripAgeMs = 5300;
  busy.FrameAgeMs = 250;
  busy.Reconnects = 2;
  TncLinkHealthInfo garbled = busy;
  garbled.Undecodable = 3;
  struct TCase {
    TncLinkHealthInfo Info;
    bool WithState;
    const char* Text;
  };
  for (const TCase& c : std::vector<TCase>{
           {fresh, true, "Not connected \u00B7 RTT - \u00B7 last frame - \u00B7 reconnects 0"},
           {busy, true, "Connected \u00B7 RTT 42 ms (5.3 s ago) \u00B7 last frame 0.2 s ago \u00B7 reconnects 2"},
           {busy, false, "RTT 42 ms (5.3 s ago) \u00B7 last frame 0.2 s ago \u00B7 reconnects 2"},
           {garbled, false,
            "RTT 42 ms (5.3 s ago) \u00B7 last frame 0.2 s ago \u00B7 reconnects 2 \u00B7 unreadable 3"},
       })
    EXPECT_EQ(LinkHealthText(c.Info, c.WithState), c.Text);
  // From 10 s up, ages use whole units in the two largest steps: 185000 ms is 3 min 5 s and
  // 7800000 ms is 2 h 10 min.
  for (auto [ms, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {0, "0.0 s"}, {9999, "9.9 s"}, {10000, "10 s"}, {185000, "3 min 5 s"}, {7800000, "2 h 10 min"}})
    EXPECT_EQ(AgeText(ms), text) << ms;
}

TEST(LinkHealthLabel, OnAQuietLineTheLabelShowsTheAgesGrowWhileTheStateStays) {
  TncLinkHealth health;
  // Adding 75000 later wraps now past 2^32 to 74704. The expected "1 min 15 s" ages show that the
  // readings still span 75000 ms across the wrap.
  std::uint32_t now = 4294967000u;  // the tick wraps around on the way
  health.AnswerArrived(now - 40, now);
  health.FrameArrived(now);
  TLinkHealthLabel label(true);
  // The lambda captures now by reference, so each refresh the label makes on its own reads the
  // current tick.
  label.SetSource([&] {
    TncLinkHealthInfo info = health.Read(now);
    info.Connected = true;
    return info;
  });
  EXPECT_EQ(label.text().toStdString(),
            "Connected \u00B7 RTT 40 ms (0.0 s ago) \u00B7 last frame 0.0 s ago \u00B7 reconnects 0");
  now += 75000;  // nothing arrives; the label's own timer brings the new ages
  const std::string quiet =
      "Connected \u00B7 RTT 40 ms (1 min 15 s ago) \u00B7 last frame 1 min 15 s ago \u00B7 reconnects 0";
  // qWaitFor gives the label's periodic refresh up to 5 s to bring the grown ages. Meanwhile the
  // Connected state stays as the source reports it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return label.text().toStdString() == quiet; }, 5000)) << label.text().toStdString();
  // Clearing the source empties the text at once, without waiting for a refresh.
  label.SetSource(nullptr);
  EXPECT_TRUE(label.text().isEmpty());
}

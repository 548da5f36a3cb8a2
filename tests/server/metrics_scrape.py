"""Reads a Prometheus text exposition with prometheus_client's own parser.

Usage: metrics_scrape.py FILE
Prints one line per sample: NAME<TAB>LABEL=VALUE,...(sorted)<TAB>VALUE, and one line per family:
#TYPE<TAB>NAME<TAB>TYPE. Exits 3 when the parser refuses the text.
"""
import sys

from prometheus_client.parser import text_string_to_metric_families


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    try:
        families = list(text_string_to_metric_families(text))
    except Exception as e:  # the parser's verdict is the point
        print("parse error: %s" % e, file=sys.stderr)
        return 3
    for family in families:
        print("#TYPE\t%s\t%s" % (family.name, family.type))
        for s in family.samples:
            labels = ",".join("%s=%s" % (k, v) for k, v in sorted(s.labels.items()))
            print("%s\t%s\t%r" % (s.name, labels, s.value))
    return 0


if __name__ == "__main__":
    sys.exit(main())

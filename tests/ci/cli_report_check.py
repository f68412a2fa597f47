#!/usr/bin/python3
"""Checks the CI outputs of lintrove-cli with independent readers.

    cli_report_check.py sarif LOG SCHEMA
        Validates the SARIF log against the JSON schema, formats included
        (uri, uri-reference and date-time are checked strictly). Prints each
        problem and exits 1 when the log is not valid.

    cli_report_check.py junit FILE
        Parses the JUnit XML with a strict XML parser, checks the structure
        that JUnit readers rely on, and prints the test cases as JSON (one
        object per test case, its values as the parser decoded them).

Exit status: 0 valid, 1 not valid, 2 wrong use, 3 a needed module is missing
(install Debian's python3-jsonschema and python3-rfc3987: make deps).
"""

import json
import re
import sys
import xml.etree.ElementTree as ET


def fail(lines):
    for line in lines:
        print(line)
    sys.exit(1)


def check_sarif(log_path, schema_path):
    try:
        import jsonschema
        import rfc3987
    except ImportError as e:
        print(f"missing module: {e.name} (install python3-jsonschema and python3-rfc3987)")
        sys.exit(3)
    with open(log_path, "rb") as f:
        raw = f.read()
    try:
        log = json.loads(raw.decode("utf-8", errors="strict"))
    except (UnicodeDecodeError, ValueError) as e:
        fail([f"not UTF-8 JSON: {e}"])
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)

    checker = jsonschema.FormatChecker()

    @checker.checks("uri")
    def is_uri(value):
        return not isinstance(value, str) or rfc3987.match(value, rule="URI") is not None

    @checker.checks("uri-reference")
    def is_uri_reference(value):
        return not isinstance(value, str) or rfc3987.match(value, rule="URI_reference") is not None

    date_time = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$")

    @checker.checks("date-time")
    def is_date_time(value):
        return not isinstance(value, str) or date_time.match(value) is not None

    validator = jsonschema.Draft4Validator(schema, format_checker=checker)
    errors = sorted(validator.iter_errors(log), key=lambda e: list(e.absolute_path))
    if errors:
        fail([f"{'/'.join(str(p) for p in e.absolute_path) or '(top)'}: {e.message}" for e in errors[:50]])


def check_junit(path):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        fail([f"not well-formed XML: {e}"])
    problems = []
    if root.tag != "testsuites":
        problems.append(f"the root is <{root.tag}>, not <testsuites>")
    suites = root.findall("testsuite")
    if len(suites) != 1:
        problems.append(f"{len(suites)} test suites instead of one")
    cases = []
    for suite in suites:
        for attr in ("name", "tests", "failures", "errors", "skipped", "time"):
            if attr not in suite.attrib:
                problems.append(f"the test suite has no {attr}")
        found = suite.findall("testcase")
        failures = sum(1 for c in found if c.find("failure") is not None)
        skipped = sum(1 for c in found if c.find("skipped") is not None)
        for attr, count in (("tests", len(found)), ("failures", failures), ("skipped", skipped)):
            if suite.get(attr) != str(count) or root.get(attr) != str(count):
                problems.append(f"{attr} says {suite.get(attr)}, the suite holds {count}")
        for case in found:
            for attr in ("classname", "name", "time"):
                if attr not in case.attrib:
                    problems.append(f"a test case has no {attr}")
            entry = {"classname": case.get("classname"), "name": case.get("name"), "skipped": case.find("skipped") is not None}
            failure = case.find("failure")
            if failure is not None:
                if "type" not in failure.attrib or "message" not in failure.attrib:
                    problems.append("a failure has no type or no message")
                entry["failure"] = {"type": failure.get("type"), "message": failure.get("message"), "text": failure.text or ""}
            cases.append(entry)
    if problems:
        fail(problems)
    json.dump(cases, sys.stdout, ensure_ascii=True)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "sarif":
        check_sarif(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "junit":
        check_junit(sys.argv[2])
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()

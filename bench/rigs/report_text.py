"""Reading the rigging-analysis chapter of a report as pdftotext gives it: the result-range table
(every stored result's minimum and maximum over the load cases, three decimals; a value smart mode
took from the load cases run, not from its search, or a lift point's angle near slack, marked
" *"), the sling and
grommet pages (governing load, allowed load and unity check), the shackle table and the verdict.
Used by compare_modes.py and corner_search.py."""
import re
import subprocess
import time

NUMBER = r"-?(?:\d+\.\d+|\d+|nan|inf)"
# A value of smart mode's tables taken from the load cases run, not searched, is marked " *".
MARK = r"(?: \*)?"
RANGE_ROW = re.compile(r"^(?P<item>\S.*?) : (?P<prop>[A-Za-z_]+)(?P<unit>\[[^\]]*\])?\s+"
                       r"(?P<min>" + NUMBER + r"|slack)" + MARK + r"\s+(?P<max>" + NUMBER +
                       r"|slack)" + MARK + r"\s+(?:" + NUMBER + r"|slack)" + MARK + r"\s*$")
SHACKLE_ROW = re.compile(r"^(?P<id>\S+)\s+(?P<kind>GP\S+)\s+(?P<wll>" + NUMBER + r")\s+(?P<mbl>" +
                         NUMBER + r")\s+(?P<gov>" + NUMBER + r")\s+(?P<fac>" + NUMBER +
                         r")\s+(?P<uc>" + NUMBER + r")\s+(?P<lc>.*)$")


def run_report(velm, model, sections, pdf, threads=None, extra_env=None):
    """Runs `velm report`; returns (text of the PDF, seconds, exit code, standard error)."""
    import os
    env = dict(os.environ)
    if threads:
        env["VELM_THREADS"] = str(threads)
    env.update(extra_env or {})
    start = time.time()
    out = subprocess.run([velm, "report", model, "--sections", sections, "--out", pdf,
                          "--verbose"], capture_output=True, text=True, env=env, check=False)
    seconds = time.time() - start
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                          check=False).stdout
    return text, seconds, out.returncode, out.stderr


def value(text):
    return text if text == "slack" else float(text)


def result_ranges(text):
    """{(item, property): (minimum, maximum)} from the result-range table."""
    ranges = {}
    inside = False
    for line in text.splitlines():
        if line.lstrip().startswith("Item and propery"):
            inside = True
            continue
        if not inside:
            continue
        m = RANGE_ROW.match(line.strip())
        if m:
            ranges[(m["item"], m["prop"])] = (value(m["min"]), value(m["max"]))
        elif line.strip().startswith("Note that the weight"):
            inside = False
    return ranges


def base_values(text):
    """{(item, property): base-case value} from the results table (two decimals)."""
    out = {}
    for line in text.splitlines():
        m = re.match(r"^(\S+) (tension|load)\s+(" + NUMBER + r")\s+(" + NUMBER + r")\s", line.strip())
        if m:
            out[(m[1], m[2])] = float(m[3])
    return out


LIFT_POINT_COLUMNS = (("force", 1), ("offload", 0), ("offload", 1), ("offlead", 0), ("offlead", 1),
                      ("sideload_to_left", 0), ("sideload_to_left", 1),
                      ("sidelead_to_left", 0), ("sidelead_to_left", 1))


def lift_point_table(text):
    """{(lift point, property): (minimum, maximum)} from the lift-point table (one decimal; the
    force has its maximum only)."""
    out = {}
    cell = r"(-?\d+\.\d|slack|nan)"
    row = re.compile(r"^(\S.*?)\s+" + r"\s+".join([cell] * 9) + r"$")
    inside = False
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("Unfactored loads and angles"):
            inside = True
            continue
        if inside and stripped.startswith("Note that the values on a single row"):
            break
        m = row.match(stripped) if inside else None
        if not m:
            continue
        for (prop, end), cell_text in zip(LIFT_POINT_COLUMNS, m.groups()[1:]):
            low, high = out.get((m[1], prop), (None, None))
            v = value(cell_text)
            out[(m[1], prop)] = (v, high) if end == 0 else (low, v)
    return out


def item_pages(text):
    """{id: {'governing_t', 'allowed_t', 'uc', 'slack'}} from the sling and grommet pages."""
    pages = {}
    current = None
    for line in text.splitlines():
        stripped = line.strip()
        m = re.match(r"^Item: (\S+)$", stripped)
        if m:
            current = pages.setdefault(m[1], {})
            continue
        if current is None:
            continue
        # "Cable load in base-case" and then "... in governing variation", each label wrapped
        # over lines of its own.
        m = re.match(r"^Cable load in\s+(" + NUMBER + r") t", stripped)
        if m:
            current["governing_t" if "base_t" in current else "base_t"] = float(m[1])
        m = re.match(r"^Allowed load\s+(" + NUMBER + r") t", stripped)
        if m:
            current["allowed_t"] = float(m[1])
        m = re.match(r"^Unity Check\s+(" + NUMBER + r") \[-\]", stripped)
        if m:
            current["uc"] = float(m[1])
        m = re.match(r"^slack in (\d+) of (\d+) load cases", stripped)
        if m:
            current["slack"] = (int(m[1]), int(m[2]))
        if stripped == "Shackles":
            current = None
    return pages


def shackles(text):
    """{id: {'governing_t', 'factored_t', 'uc', 'loadcase'}} from the shackle table."""
    out = {}
    for line in text.splitlines():
        m = SHACKLE_ROW.match(line.strip())
        if m:
            out[m["id"]] = dict(governing_t=float(m["gov"]), factored_t=float(m["fac"]),
                                uc=float(m["uc"]), loadcase=m["lc"].strip())
    return out


def status(text):
    """The verdict line of the summary, or why the analysis did not complete."""
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("This analysis did not complete") or s.startswith("All analyzed items") \
                or s.startswith("Some items have a unity check"):
            return s
    return "?"


def variations(stderr):
    """The single variations as the run announces them: [(node, property, delta)], the delta
    taken back from the scaled one (a tenth) that the announcement gives."""
    out = []
    for line in stderr.splitlines():
        m = re.match(r"^Variation: (.+) (\S+) : (\S+) \(scaled\)$", line)
        if m:
            out.append((m[1], m[2], float(m[3]) / 0.1))
    return out

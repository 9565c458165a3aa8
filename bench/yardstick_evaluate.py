#!/usr/bin/env python3
"""A yardstick for `quirn evaluate`: the same evaluation, written the plain
way in Python 3 with the standard library only.

    bench/yardstick_evaluate.py FILE

Reads the memory listing FILE and writes into the current folder what
`quirn evaluate FILE` writes: the working listing "QUIRN.DAT", the dump
"Quirn.dmp", the report "Quirn.txt" (CR LF lines, Windows-1252) and the
spreadsheet file (the listing's name with "CSV" for its last three
characters); the calculation log goes to standard output, the boxes and
status texts to standard error.

What it covers: the listing reader, the marker correction, the record walk
(interval markers, time records, broken intervals, overflow and memory-full
markers, count decoding and its errors, the stops on damaged records), the
clock arithmetic, the calibration in single precision, and the report and
spreadsheet texts. For the shipped listings (sim/listings) and the fuzz
corpus (tests/evaluation/fuzz/corpus) the report, the spreadsheet file, the
dump, the log and the boxes are byte for byte those of `quirn evaluate` but
for the log's time stamp, under the same locale (dates and the decimal
separator follow it, as in quirn). The listing's bytes are kept as they are
(read and written as Latin-1); the label and the version text are taken to
be ASCII.
Not covered: --debug traces and --linewise, case-insensitive file names, the
checks and the syncing of file writes (files are written the plain way).
"""

import datetime
import locale
import shutil
import struct
import sys

BUFFER_SIZE = 8000
TABLE_ROWS = 2048
MAX_LINE_LENGTH = 54
RECORD_AREA = 0x200
CORRECTION_FROM_WORD = 640
VERSION_TEXT = "Version 3.30  Rev. K5     November  2008"

KIND_NAMES = ["Week ", "   Day", "  Hour", "10 min", " 1 min", "Set/Tm."]
KIND_MINUTES = [10080, 1440, 60, 10, 1]
MONTH_LENGTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
TIME_FIELD_LIMIT = 1000000000

DYNAMIC_NOTE = [
    "The conversion from pulses to dose is done dynamically.",
    "The device stores sums of pulses, not Microsievert per hour !",
    "Therefor the dynamic calculation of the sum of pulses ",
    "to dose is an average and not equal to the sum of the ",
    "(dynamically) calculated doses during the choosen intervall.",
]


def kind_name(kind):
    if 0 <= kind <= 5:
        return KIND_NAMES[kind]
    return "undefined"


def kind_minutes(kind):
    if 0 <= kind <= 4:
        return KIND_MINUTES[kind]
    return 0


def f32(value):
    """The value rounded to single precision, as a C float keeps it."""
    return struct.unpack("f", struct.pack("f", value))[0]


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def message(caption, text):
    print(caption + ": " + escape(text), file=sys.stderr)


def status(text):
    print("status: " + escape(text), file=sys.stderr)


# --- The listing -------------------------------------------------------------

def listing_lines(data):
    """The lines as the evaluation reads them: at most 54 characters with the
    line end, CR LF counted as one character."""
    lines = []
    i = 0
    while i < len(data):
        line = ""
        taken = 0
        while taken < MAX_LINE_LENGTH and i < len(data):
            c = data[i]
            i += 1
            taken += 1
            if c == "\r" and i < len(data) and data[i] == "\n":
                c = "\n"
                i += 1
            if c == "\n":
                break
            line += c
        lines.append(line)
    return lines


def read_listing(data, buffer):
    lines = listing_lines(data)
    if not lines:
        return
    index = 1
    if "TAVRIX Protokoll" not in lines[0]:
        index = 3
    digits = 0
    while index < len(lines) and digits + 32 <= BUFFER_SIZE:
        line = lines[index]
        index += 1
        for i in range(16):
            at = 6 + 3 * i
            buffer[digits] = line[at] if at < len(line) else "\0"
            buffer[digits + 1] = line[at + 1] if at + 1 < len(line) else "\0"
            digits += 2


# --- Counts, clock and calibration ---------------------------------------------

def decode_count_word(text):
    """(value, error): error is None, "format" or "floating"."""
    if len(text) < 4 or any(c not in "0123456789abcdefABCDEF" for c in text[:4]):
        return 0, "format"
    v = int(text[:4], 16)
    exponent_field = (v & 0xFC00) >> 10
    mantissa = v & 0x3FF
    e = (exponent_field + 1) // 2
    if e > 22:
        return 0, "floating"
    if e == 0:
        return mantissa, None
    return (1024 + mantissa) << (e - 1), None


def hyphens(n):
    return "-" * n


def bcd_byte(high, low):
    if not "0" <= high <= "9":
        return 0
    if not "0" <= low <= "9":
        return int(high)
    return int(high) * 10 + int(low)


def device_month_length(month, year):
    if month < 1 or month > 12:
        return 0
    if month == 2 and year % 4 == 0:
        return 29
    return MONTH_LENGTH[month - 1]


def add_zeit(t, minutes):
    t = dict(t)
    days = minutes // 1440
    rest = minutes - days * 1440
    t["minute"] += rest % 60
    t["hour"] += rest // 60
    t["day"] = min(t["day"] + days, TIME_FIELD_LIMIT)
    if t["minute"] > 59:
        t["minute"] -= 60
        t["hour"] += 1
    if t["hour"] > 23:
        t["hour"] -= 24
        t["day"] += 1
    length = device_month_length(t["month"], t["year"])
    if length > 0 and t["day"] > length:
        t["day"] -= length
        t["month"] += 1
    if t["month"] > 12:
        t["month"] = 1
        if t["year"] < TIME_FIELD_LIMIT:
            t["year"] += 1
    return t


DAY_ZERO = datetime.date(1899, 12, 30)


def encode_device_time(t):
    """Days since 30 December 1899, or None when the time is no date."""
    year = 1900 + t["year"] if 80 <= t["year"] <= 99 else 2000 + t["year"]
    try:
        day = datetime.date(year, t["month"], t["day"])
    except (ValueError, OverflowError):
        return None
    if not (0 <= t["hour"] <= 23 and 0 <= t["minute"] <= 59):
        return None
    return float((day - DAY_ZERO).days) + (t["hour"] * 3600.0 + t["minute"] * 60.0) / 86400.0


def factor_for_counts_per_minute(x):
    if x < 111.0:
        return f32(138.3)
    if x < 389.0:
        return f32(147.56 - 0.08339350180505416 * x)
    if x < 1328.0:
        return f32(122.5 - 0.01931769722814499 * x)
    if x < 4514.0:
        return f32(102.65 - 0.004583987441130298 * x)
    return f32(85.706 - 0.0009384033800311318 * x)


def calibration_factor(pulses, kind):
    minutes = kind_minutes(kind)
    if kind == 4 or minutes == 0:
        x = pulses
    else:
        x = f32(pulses / minutes)
    return factor_for_counts_per_minute(x)


def divide_by_factor(value, factor):
    if factor == 0.0:
        return 0.0
    return f32(value / factor)


def complete_interval(pulses, kind):
    minutes = float(kind_minutes(kind))
    rate = f32(pulses / (minutes * 60.0))
    factor = calibration_factor(f32(pulses), kind)
    dose = divide_by_factor(pulses / minutes, factor)
    return rate, factor, dose


def broken_interval(pulses, duration, kind):
    if duration == 0:
        rate = pulses / 60.0
    else:
        rate = (pulses / 60.0) / duration
    if 0 <= kind <= 4:
        factor = calibration_factor(f32(pulses), kind)
    else:
        minutes = 1.0 if duration == 0 else float(duration)
        factor = factor_for_counts_per_minute(f32(pulses / minutes))
    return f32(rate), factor, divide_by_factor(rate, factor)


def date_time_text(value):
    """The date (and the time unless it is midnight) in the locale's format."""
    if value != value or value < -693593.0 or value > 2958466.0:
        value = 0.0
    whole = int(value // 1)
    ms = int((value - whole) * 86400000.0 + 0.5)
    if ms >= 86400000:
        ms -= 86400000
        whole += 1
    day = DAY_ZERO + datetime.timedelta(days=whole)
    moment = datetime.datetime(day.year, day.month, day.day, ms // 3600000, ms // 60000 % 60, ms // 1000 % 60)
    text = moment.strftime("%x")
    if ms != 0:
        text += " " + moment.strftime("%X")
    return text


# --- The walk ----------------------------------------------------------------

class Evaluation:
    def __init__(self, buffer, label):
        self.buffer = buffer
        self.label = label
        self.report = []
        self.log = []
        self.error = False
        self.table = [None] * TABLE_ROWS
        self.count = 0
        self.current = {"minute": 0, "hour": 0, "day": 0, "month": 0, "year": 0}
        self.start = dict(self.current)
        self.pos = 0
        self.end = 0
        self.kind = 255
        self.k = 0
        self.flag = " "
        self.memory_full_shown = False
        self.b = [" ", " ", " ", " "]

    def at(self, p):
        return self.buffer[p] if p < BUFFER_SIZE else "\0"

    def read_byte(self):
        high = self.at(self.pos)
        low = self.at(self.pos + 1)
        self.pos += 2
        return high, low

    def decode_count(self, text, position):
        value, error = decode_count_word(text)
        if error is None:
            return value
        address = "%04x" % (position // 2 - 2)
        if error == "format":
            status("QUIRN_DATA CORRUPTED, NOT AN AVAILABLE FORMAT!")
            message("ERROR WHILE INTERPRETING THE DATA",
                    "WHILE DECODING THE QUIRN-DATA AN ERROR OCCURED !\nTHE SOFTWARE TERMINATES HERE")
            self.log.append("At Address " + address + " [Hex] in Tavrixs's memory")
            self.log.append("an error in DATA (FORMAT-ERROR) was recognized.")
        else:
            status("QUIRN_DATA CORRUPTED, FLOATING-POINT-ERROR !")
            message("ERROR WHILE DECONDING THE QUIRN-DATA",
                    "WHILE DECODING THE QUIRN-DATA AN ERROR OCCURED !\nTHE SOFTWARE TERMINATES HERE")
            self.log.append("At Address " + address + " [Hex] in Tavrix's memory")
            self.log.append("an error in DATA (FLOATING-POINT-VALUE CORRUPTED) occured.")
        self.log.append("The statement of this data record is not reliable !")
        self.log.append("NOTES ON RELIEF :")
        self.log.append("Please clear first Tavrix's memory using this software.")
        self.log.append("Then measure for 1-2 hours minute-values constantly.")
        self.log.append("In this case, the unreliable store positions will be retyped.")
        self.log.append("Please repeat the reading from device and evaluating data.")
        self.log.append(hyphens(60))
        self.error = True
        return 0

    def context(self):
        text = ""
        for p in range(self.pos - 12, self.pos + 6):
            text += self.at(p)
        # The listing's bytes are Windows-1252 text in the messages.
        return text.split("\0")[0].encode("latin-1").decode("cp1252", errors="replace")

    def stop(self, text):
        message("Error", text)
        self.error = True
        return False

    def header(self):
        identity = self.buffer[4] + self.buffer[5] + self.buffer[2] + self.buffer[3] + self.buffer[0] + self.buffer[1]
        line77 = "\n" + hyphens(77)
        r = "\n\n" + hyphens(77)
        r += "\n            Tavrix    -- Calculation of Raw-Data --"
        r += "\n" + " " * 19 + "Quirndesk, the desktop program of the Tavrix detector"
        r += "\n            \"" + VERSION_TEXT + "\""
        r += "\n                 This version with dynamic calibration factor                "
        r += line77
        r += "\n            \"" + self.label + "\""
        r += line77
        r += "\nThe ID of your Tavrix is : " + identity
        r += line77
        r += "\nMeasurements with overflow\nof the counter-tube\n(max.1000 Microsievert per hour) are signed with '*'.\n"
        r += "\nMeasurements where the choosen interval was not terminated\nare signed with 'x'.\n"
        r += "\n[cps] means 'counts per second' (recognized impulses per second)."
        r += "\nRate      in [cps]            means 'counts per second'\nThis value represents the measured pulses per second.\n"
        r += "\nDose      in [microSievert/h] means 'microSievert per hour'.\n"
        r += line77
        self.report.append(r)
        return identity

    def header_second_part(self):
        r = "\n                              PROCESSED DATA :"
        r += "\n" + hyphens(77)
        for line in DYNAMIC_NOTE:
            r += "\n" + line
        r += "\n" + hyphens(119)
        r += "\nNr.\tRange   \tfrom\t            to\t\t\tCounts\t\tRate\t\tDose\tCal.Factor"
        r += "\n" + hyphens(119)
        self.report.append(r)

    def record_line(self, name, pulses, rate, factor, dose):
        s = self.start
        e = self.current
        self.report.append(
            "\n%s%d\t%s\t%02d:%02d %02d.%02d.%02d\t%02d:%02d %02d.%02d.%02d\t%010d\t%.3f \t%.3f %s \t%.3f"
            % (self.flag, self.k, name, s["hour"], s["minute"], s["day"], s["month"], s["year"],
               e["hour"], e["minute"], e["day"], e["month"], e["year"], pulses, rate, dose, self.flag, factor))

    def write_row(self, range_, pulses, rate, factor, dose, broken):
        if self.k < 1 or self.k >= TABLE_ROWS:
            return
        row = self.table[self.k]
        if row is None:
            row = {"from": 0.0, "to": 0.0, "pulses": 0, "rate": 0.0, "range": 0, "flag": "\0", "dose": 0.0}
            self.table[self.k] = row
        start = encode_device_time(self.start)
        end = encode_device_time(self.current)
        if start is not None:
            row["from"] = start
        if start is None or end is None:
            if broken:
                self.log.append("Error while writing to internal data structure : ")
            else:
                self.log.append("Error while writing into internal data structure : ")
            self.log.append("Index : %d %s" % (self.k + 1, kind_name(self.kind)))
            self.log.append(hyphens(62 if broken else 60))
            return
        row["to"] = end
        row["pulses"] = pulses
        row["rate"] = rate
        row["range"] = range_
        row["flag"] = self.flag
        row["dose"] = dose

    def marker(self):
        low = self.b[1]
        if low == "c":
            message("Overflow detected !",
                    "At data-index\n%d\nan overflow\nof the counter-tube with mote than\n"
                    "'1000 Micro-Sievert per hour'\noccured.\n"
                    "Overflow of counter-tube's measurement range was detected.\n" % (self.k + 1))
            self.log += ["At measurement index", "%d" % (self.k + 1),
                         "an overflow of the counter-tube's ability was detected.",
                         "The measured data-range at this index is not reliable.",
                         "One or more measurements were bigger than 80 microsievert",
                         "per hour. The limit of the counter-tube's range",
                         "has been exceeded. Data in this point might not be valid.", hyphens(60)]
            self.flag = "*"
        elif low == "d":
            if not self.memory_full_shown:
                message("Memory full recognized !",
                        "\n\nMempory full.\n\n\nYour Tavrix cleared memory\nautomatically and restarted !")
                self.log += ["Memory full recognized ...", "All data since last clearing ",
                             "can be shown only partially !", hyphens(60)]
                self.memory_full_shown = True
        elif low == "e":
            for field in ["minute", "hour", "day", "month", "year"]:
                high, low = self.read_byte()
                self.b[0] = high
                self.b[1] = low
                self.current[field] = bcd_byte(high, low)
        else:
            self.broken_interval()

    def broken_interval(self):
        self.b[2], self.b[3] = self.read_byte()
        self.b[0], self.b[1] = self.read_byte()
        duration = self.decode_count("".join(self.b), self.pos)
        self.start = dict(self.current)
        self.current = add_zeit(self.start, duration)
        self.b[0], self.b[1] = self.read_byte()
        self.b[2], self.b[3] = self.read_byte()
        pulses = self.decode_count("".join(self.b), self.pos)
        self.k += 1
        rate, factor, dose = broken_interval(pulses, duration, self.kind)
        self.record_line(kind_name(5), pulses, rate, factor, dose)
        self.write_row(5, pulses, rate, factor, dose, True)

    def count_word(self):
        if self.kind > 4:
            return self.stop("Period not defined : " + self.context())
        if self.current["minute"] > 60:
            return self.stop("Undefined Time-Date data  : " + self.context())
        self.b[2], self.b[3] = self.read_byte()
        pulses = self.decode_count("".join(self.b), self.pos)
        rate, factor, dose = complete_interval(pulses, self.kind)
        self.k += 1
        self.start = dict(self.current)
        self.current = add_zeit(self.start, kind_minutes(self.kind))
        self.record_line(kind_name(self.kind), pulses, rate, factor, dose)
        self.write_row(self.kind, pulses, rate, factor, dose, False)
        self.flag = " "
        return True

    def correct_markers(self):
        m = 0
        p = RECORD_AREA
        while p < self.end:
            if m >= CORRECTION_FROM_WORD:
                if self.buffer[p] == "f" and "1" <= self.buffer[p + 1] <= "4":
                    self.buffer[p + 1] = "0"
                if self.buffer[p + 2] == "f" and "1" <= self.buffer[p + 3] <= "4":
                    self.buffer[p + 3] = "0"
            p += 4
            m += 1

    def walk(self):
        while self.pos < self.end:
            self.b[0], self.b[1] = self.read_byte()
            if self.b[0] == "f":
                if self.at(self.pos) == "f" and self.at(self.pos + 1) == "f":
                    self.flag = "x"
                if self.b[1] in "cdef":
                    self.marker()
                else:
                    self.kind = (ord(self.b[1]) - ord("0")) & 0xFF
                    if self.kind > 4:
                        value, error = decode_count_word("00f" + self.b[1])
                        shown = "%02x" % value if error is None else ("f" + self.b[1]).encode("latin-1").decode("cp1252", errors="replace")
                        return self.stop("Error in data : " + shown + " at " + self.context())
            elif not self.count_word():
                return False
            self.count = self.k
        return True

    def run(self, now_text):
        identity = self.header()
        end_text = self.buffer[66] + self.buffer[67] + self.buffer[64] + self.buffer[65]
        self.b = list(end_text)
        end_address = self.decode_count(end_text, 68)
        self.end = min(2 * end_address, BUFFER_SIZE)
        self.pos = RECORD_AREA
        self.current["minute"] = 255
        self.header_second_part()
        self.log = [hyphens(62), "Processed data - logfile from " + now_text + " for ", self.label, hyphens(62)]
        self.correct_markers()
        walked = self.walk()
        if walked:
            self.report.append("\n" + hyphens(77) + "\n")
        return walked, identity


# --- The outputs ---------------------------------------------------------------

def spreadsheet_file_name(label):
    text = label[:len(label) - 3] if len(label) >= 3 else ""
    text += "CSV"
    name = ""
    after_colon = False
    for i, c in enumerate(text):
        if c == ":":
            after_colon = True
            continue
        if after_colon and i >= 2:
            name += c
    if name.startswith(" "):
        name = name[1:]
    return name


def general15(value, separator):
    return ("%.15g" % value).replace(".", separator)


def spreadsheet_text(evaluation, separator):
    lines = ["Number;     from     ;     to     ;Pulses;Rate;Intervall;"
             "Overflow-Flag(*) or Intervall-Interruption(+);Rate;\n"]
    for number in range(1, evaluation.count + 1):
        row = evaluation.table[number]
        if row is None:
            row = {"from": 0.0, "to": 0.0, "pulses": 0, "rate": 0.0, "range": 0, "flag": "\0", "dose": 0.0}
        line = "%d;%s;%s;%d;%s;%d;%s;%s;\n" % (
            number, date_time_text(row["from"]), date_time_text(row["to"]), row["pulses"],
            general15(row["rate"], separator), row["range"], row["flag"], general15(row["dose"], separator))
        lines.append(line[:1023])
    return "".join(lines)


def main():
    if len(sys.argv) != 2:
        print("usage: yardstick_evaluate.py FILE", file=sys.stderr)
        return 2
    locale.setlocale(locale.LC_ALL, "")
    listing_path = sys.argv[1]
    try:
        with open(listing_path, "rb") as f:
            data = f.read().decode("latin-1")
    except OSError:
        print("note: cannot read " + listing_path, file=sys.stderr)
        return 2
    shutil.copyfile(listing_path, "QUIRN.DAT")
    label = "File : " + listing_path.replace("\\", "/").split("/")[-1]

    status("    Calculating data ....")
    buffer = ["\0"] * BUFFER_SIZE
    read_listing(data, buffer)
    with open("Quirn.dmp", "w", encoding="latin-1", errors="replace", newline="") as f:
        f.write("".join(buffer))

    evaluation = Evaluation(buffer, label)
    walked, identity = evaluation.run(datetime.datetime.now().strftime("%x %X"))
    with open("Quirn.txt", "w", encoding="latin-1", errors="replace", newline="\r\n") as f:
        f.write("".join(evaluation.report))

    if walked:
        name = spreadsheet_file_name(label)
        made = False
        if name and "/" not in name and "\\" not in name:
            separator = locale.localeconv()["decimal_point"] or "."
            with open(name, "w", encoding="latin-1", errors="replace", newline="") as f:
                f.write(spreadsheet_text(evaluation, separator))
            made = True
        if made:
            evaluation.log += ["The MS-Excel compatible file", "\"" + name + "\"", "has been made and saved.",
                               hyphens(63)]
        evaluation.log += ["The RAW-Data-to-Readable-Data process ended after ", "%d" % evaluation.k]
        if evaluation.error:
            evaluation.log += ["sets of data with errors.", "Please have a look at the error-messages !"]
        else:
            evaluation.log += ["sets of data with no errors."]
        evaluation.log += [hyphens(66)] + DYNAMIC_NOTE + [hyphens(66),
                           "Quirndesk for the Tavrix radiation detector - made by the Tavrix team", hyphens(66)]
        status("All data was saved to Intermediate-file 'Quirn.txt'")

    for line in evaluation.log:
        print(line)
    if evaluation.error:
        message("Error", "The decoding-algorithm reported an error !")
        status("The decoding-algorithm reported an error !")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

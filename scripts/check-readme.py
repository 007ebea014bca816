#!/usr/bin/env python3
"""Runs the README's checked examples against the built tools, so that the README and the
programs cannot disagree unseen.

A code block right after the line <!-- checked --> is a session: each line that starts
with "$ " is a command, run by sh in one fresh temporary folder with the tools' folder
first on PATH (standard output and error together); "# exit code N" at its end is the
exit code it must give (default 0). The lines after a command are its output: each must
be a line of the actual output, in that order, where every number stands for any number
and a run of spaces for any run; lines may be left out ("..." marks where).

The table right after <!-- checked: exit codes of PROGRAM --> must list the exit codes
that PROGRAM --help and the man pages given name, no more and no fewer.

Usage: check-readme.py README TOOLS_FOLDER [MAN_PAGE...]; exit 1 with every
disagreement printed."""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

MARK = "<!-- checked -->"
TABLE_MARK = re.compile(r"<!-- checked: exit codes of (\S+) -->")
EXIT = re.compile(r"\s+# exit code (\d+)$")
NUMBER = re.compile(r"\d+(?:\.\d+)?")


def sessions(lines):
    """The checked code blocks: lists of (command, expected code, expected lines)."""
    found = []
    for i, line in enumerate(lines):
        if line.strip() != MARK or i + 1 >= len(lines) or not lines[i + 1].startswith("```"):
            continue
        steps = []
        for text in lines[i + 2 :]:
            if text.startswith("```"):
                break
            if text.startswith("$ "):
                command = text[2:]
                code = 0
                match = EXIT.search(command)
                if match:
                    code = int(match.group(1))
                    command = command[: match.start()]
                steps.append((command, code, []))
            elif steps and text.strip() not in ("", "..."):
                steps[-1][2].append(text)
        found.append((i + 1, steps))
    return found


def line_pattern(expected):
    """Numbers stand for any number, a run of spaces for any run."""
    parts = []
    for piece in re.split(r"(\d+(?:\.\d+)?| +)", expected.rstrip()):
        if NUMBER.fullmatch(piece):
            parts.append(r"\d+(?:\.\d+)?")
        elif piece and piece.strip() == "":
            parts.append(" +")
        else:
            parts.append(re.escape(piece))
    return re.compile("".join(parts))


def run_session(start, steps, tools, problems):
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
    env.pop("TARN_LOG_LEVEL", None)
    with tempfile.TemporaryDirectory(prefix="rts-readme.") as folder:
        for command, code, expected in steps:
            result = subprocess.run(["sh", "-c", command], cwd=folder, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=120)
            output = result.stdout.decode("utf-8", "replace").splitlines()
            where = f"README.md session at line {start}: $ {command}"
            if result.returncode != code:
                problems.append(f"{where}: exit code {result.returncode}, the README says {code}\n" +
                                "\n".join(output))
                continue
            at = 0
            for line in expected:
                pattern = line_pattern(line)
                while at < len(output) and not pattern.fullmatch(output[at].rstrip()):
                    at += 1
                if at == len(output):
                    problems.append(f"{where}: no output line (in order) like\n  {line}\nin:\n" + "\n".join(output))
                    break
                at += 1


def codes_in(text):
    """The exit codes of a sentence like "0 done; 1 done, ...; 130 / 143 stopped"."""
    codes = set()
    for part in re.split(r";", text):
        match = re.match(r"\s*(\d+(?:\s*(?:/|,|and)\s*\d+)*)\b", part)
        if match:
            codes.update(int(n) for n in re.findall(r"\d+", match.group(1)))
    return codes


def check_tables(lines, tools, man_pages, problems):
    for i, line in enumerate(lines):
        match = TABLE_MARK.fullmatch(line.strip())
        if not match:
            continue
        program = match.group(1)
        table = set()
        for row in lines[i + 1 :]:
            if not row.startswith("|"):
                break
            cell = row.split("|")[1]
            if re.fullmatch(r"[\d, ]+", cell.strip()):
                table.update(int(n) for n in re.findall(r"\d+", cell))
        help_text = subprocess.run([os.path.join(tools, program), "--help"], stdout=subprocess.PIPE,
                                   check=True).stdout.decode()
        sources = {f"{program} --help": help_text.split("Exit codes:", 1)[-1].replace("\n", " ")}
        for page in man_pages:
            text = pathlib.Path(page).read_text()
            if f".TH {program.upper()} " in text:
                sources[page] = re.split(r"\.SH EXIT STATUS\n", text)[-1].split(".SH")[0].replace("\n", " ")
        for name, text in sources.items():
            codes = codes_in(text)
            if codes != table:
                problems.append(f"README.md line {i + 1}: the exit codes of {program} are {sorted(table)}, "
                                f"{name} says {sorted(codes)}")


def main():
    readme, tools, man_pages = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3:]
    lines = pathlib.Path(readme).read_text().splitlines()
    problems = []
    found = sessions(lines)
    for start, steps in found:
        run_session(start, steps, tools, problems)
    check_tables(lines, tools, man_pages, problems)
    for problem in problems:
        print(problem)
    print(f"README checks: {len(found)} sessions, {len(problems)} disagreements")
    return 1 if problems or not found else 0


if __name__ == "__main__":
    sys.exit(main())

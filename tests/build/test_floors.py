"""The floors of the code: an include that runs upward does not compile. Each
floor's include directory (made by the build) offers only that floor's folder and
the folders below it; the builder's offers base, media, runtime (for the tar reader) and its own."""

import json
import os
import subprocess

import pytest

FLOORS = ["base", "desktop", "media", "jvmlaunch", "jvmlocate"]
# One header without a Windows header per floor, so the probe compiles natively.
HEADER = {"base": "base/text_list.h", "desktop": "desktop/instance_name.h",
          "media": "media/included_names.h", "jvmlaunch": "jvmlaunch/variable_text.h",
          "jvmlocate": "jvmlocate/version_rules.h"}
CXX = os.environ.get("CXX_FOR_PROBE", "c++")


def compiles(include_dir, header, tmp_path):
    probe = tmp_path / "probe.cpp"
    probe.write_text(f'#include "{header}"\n')
    done = subprocess.run([CXX, "-std=c++17", "-fsyntax-only", "-I", str(include_dir), str(probe)],
                          capture_output=True, text=True)
    return done.returncode == 0


CASES = [(user, owner) for user in FLOORS for owner in FLOORS]


@pytest.mark.parametrize("user,owner", CASES, ids=[f"{u}-includes-{o}" for u, o in CASES])
def test_a_floor_sees_only_itself_and_what_lies_below(tmp_path, user, owner):
    floors = os.path.join(os.environ["FLOORS_DIR"])
    expected = FLOORS.index(owner) <= FLOORS.index(user)
    assert compiles(os.path.join(floors, user), HEADER[owner], tmp_path) == expected


@pytest.mark.parametrize("owner,expected", [("base", True), ("media", True), ("runtime", True), ("desktop", False),
                                            ("jvmlaunch", False), ("jvmlocate", False)])
def test_the_builder_sees_the_shared_pure_units_only(tmp_path, owner, expected):
    header = {**HEADER, "runtime": "runtime/tar_reader.h"}[owner]
    assert compiles(os.path.join(os.environ["FLOORS_DIR"], "tools"), header, tmp_path) == expected


def test_the_source_tree_is_no_include_path_of_a_floor():
    commands = os.path.join(os.environ["BUILD_DIR"], "compile_commands.json")
    source_root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    for entry in json.load(open(commands)):
        args = entry.get("command", "")
        # Tests stand above every floor (the fuzzers compile the units they fuzz themselves).
        if "/tests/" in entry["file"] or " -o tests/" in args:
            continue
        assert f"-I{source_root} " not in args + " " and f"-I {source_root} " not in args + " ", entry["file"]

"""pytest plugin for the end-to-end tests (loaded by `wineenv.py pytest` with -p conftest_plugin).

Fixtures:
    harness         the launcher_harness module
    launcher_exe    path of the launcher stub (the test fails when it is not built)
    make_media      build_media bound to the test's tmp_path: make_media(config, files=..., java_data=...)

After every test the processes it started (and their Windows children) are killed, and a
failed test's report shows each run's exit code, output and diagnostic log.
"""

import pytest

import launcher_harness


def pytest_configure(config):
    try:
        launcher_harness.wine_prefix()
    except launcher_harness.HarnessError as error:
        raise pytest.UsageError(str(error))


@pytest.fixture
def harness():
    return launcher_harness


@pytest.fixture
def launcher_exe():
    return launcher_harness.require(launcher_harness.launcher_exe(), "launcher.exe")


@pytest.fixture
def make_media(tmp_path):
    def make(config, files=None, java_data=None, **options):
        return launcher_harness.build_media(tmp_path, config, files=files, java_data=java_data, **options)
    return make


@pytest.fixture(autouse=True)
def _harness_cleanup():
    launcher_harness.take_recent_results()
    yield
    launcher_harness.kill_all()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call":
        results = launcher_harness.take_recent_results()
        if report.failed:
            for index, result in enumerate(results, 1):
                report.sections.append((f"harness run {index}", result.summary()))

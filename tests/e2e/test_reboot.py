"""The reboot marker: served before anything else (no log, no configuration). It runs in a
throwaway Wine prefix of its own, since rebooting ends that session."""

import time


def test_reboot_marker(harness, make_media):
    media = make_media({"settings": {"main_class": "x"}})
    # A stub without payload would fail at once if anything beyond the marker ran.
    media.write_bytes(media.read_bytes()[:harness.inspect_media(media)["payload_start"]])
    started = time.monotonic()
    result = harness.run(media, ["__vlkt_reboot"], timeout=60)
    assert time.monotonic() - started >= 5.0
    assert result.exit_code == 0, result.summary()
    assert result.log_paths == []
    assert result.tmp_entries == []

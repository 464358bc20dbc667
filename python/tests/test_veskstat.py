"""The package against the simulated library and the real one on a machine
without printers."""
from __future__ import annotations

import json
import struct
import sys
import textwrap

import pytest

from conftest import HERE, run_python

sys.path.insert(0, str(HERE.parent))
import gen_docs  # noqa: E402


def simulated(code: str, tmp_path, printers: str = "3") -> dict:
    done = run_python(textwrap.dedent(code), "VESKSTAT_TEST_SIMULATED", VESKSTAT_SIMULATE=printers,
                      VESKSTAT_SIMULATE_OUT=str(tmp_path))
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def png_size(path) -> tuple[int, int]:
    head = path.read_bytes()[:24]
    assert head[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", head[16:24])


def test_finds_the_printers_and_reads_them(tmp_path):
    seen = simulated("""
        import json, veskstat
        lib = veskstat.Library()
        ports = lib.ports()
        word = lib.status(0)
        print(json.dumps({"ports": ports, "word": word, "group": veskstat.status_group(word).name,
                          "serial": lib.serial_number(0), "firmware": lib.firmware_version(0),
                          "media": lib.media(0), "class": int(lib.media_class(0))}))
    """, tmp_path, "3:01.42@310,19")
    assert seen["ports"] == [0, 1]
    assert seen["word"] == 0x00010001 and seen["group"] == "STATE"
    assert seen["serial"].startswith("SIM") and "01.42" in seen["firmware"]
    assert seen["media"] != "" and seen["class"] in (0, 1, 10)


# Media size 6 of model 3: two panels of 1844 x 1240 pixels; the page file
# has the 2488 lines the simulated printer prints of them.
PRINT_TWO_PANELS = """
    import json, veskstat
    lib = veskstat.Library()
    lib.ports()
    lib.set_media_size(0, 6)
    width, height = 1844, 1240
    {make}
    with lib.page_layout(0) as page:
        page.add(top)
        page.add(bottom)
    print(json.dumps({{"printed": True}}))
"""


@pytest.mark.parametrize("make", [
    # Bytes in the library's layout, passed as they are.
    "stride = veskstat.Picture.stride_of(width)\n"
    "    top = veskstat.Picture.from_bytes(bytes(stride * height), width, height)\n"
    "    bottom = veskstat.Picture.from_bytes(bytearray(b'\\xff' * stride * height), width, height)",
    pytest.param(
        "import numpy as np\n"
        "    top = veskstat.Picture.from_array(np.zeros((height, width, 3), np.uint8))\n"
        "    bottom = veskstat.Picture.from_array(np.full((height, width, 3), 255, np.uint8), 'library')",
        id="numpy"),
    pytest.param(
        "from PIL import Image\n"
        "    top = veskstat.Picture.from_pillow(Image.new('RGB', (width, height), 'black'))\n"
        "    bottom = veskstat.Picture.from_pillow(Image.new('L', (width, height), 255))",
        id="pillow"),
])
def test_prints_a_page_of_two_panels(tmp_path, make):
    if "numpy" in make:
        pytest.importorskip("numpy")
    if "PIL" in make:
        pytest.importorskip("PIL")
    assert simulated(PRINT_TWO_PANELS.format(make=make), tmp_path)["printed"]
    pages = sorted(tmp_path.glob("*-page1.png"))
    assert len(pages) == 1
    assert png_size(pages[0]) == (1844, 2488)
    try:
        from PIL import Image
    except ImportError:
        return
    with Image.open(pages[0]) as page:
        # One panel black, the other white.
        grey = page.convert("L")
        assert sorted(grey.getpixel((900, y)) // 128 for y in (600, 1900)) == [0, 1]


def test_a_failure_carries_its_value_and_the_last_error(tmp_path):
    seen = simulated("""
        import json, veskstat
        lib = veskstat.Library()
        lib.ports()
        try:
            lib.error_log_count(-1)
        except veskstat.VeskError as e:
            print(json.dumps({"function": e.function, "result": e.result, "error": e.last_error,
                              "text": e.last_error_text}))
    """, tmp_path, "25")
    assert seen["function"] == "GetNumOfErrorLogData" and seen["result"] == -1
    assert seen["error"] == 87
    assert seen["text"] != "unknown error"


def test_the_real_library_finds_no_printers_here():
    done = run_python(textwrap.dedent("""
        import veskstat
        lib = veskstat.Library()
        assert lib.ports() == []
        try:
            lib.status(0)
        except veskstat.VeskError as e:
            assert e.result == veskstat.STATUS_FAILED
        else:
            raise AssertionError("a status without a printer")
        assert lib.last_error() == 0 and lib.error_text(0) == "no error"
        assert lib.error_text(12345) == "unknown error"
        print("ok")
    """), "VESKSTAT_TEST_REAL")
    assert done.returncode == 0 and done.stdout.strip() == "ok", done.stderr


def test_a_picture_refuses_too_few_bytes():
    import veskstat
    with pytest.raises(ValueError):
        veskstat.Picture.from_bytes(bytes(10), 4, 4)
    assert veskstat.Picture.stride_of(5) == 16


def test_the_docstrings_are_the_headers():
    checked_in = (HERE.parent / "veskstat" / "_docs.py").read_text(encoding="utf-8")
    assert checked_in == gen_docs.module_text(), \
        "the header's comments changed: run python3 python/gen_docs.py"

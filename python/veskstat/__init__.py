"""Status and printing for USB dye-sublimation photo printers.

``ctypes`` over the veskstat library: the installed one (``libveskstat.so.0``,
``veskstat64.dll``), or the one ``VESKSTAT_LIBRARY`` or ``Library(path)``
names, such as the simulated ``libveskstat-sim.so``. Each method's docstring
ends with the C function's description from the library's header.
"""
from __future__ import annotations

import contextlib
import ctypes
import enum
import inspect
import os
import sys
from typing import Any, Callable, Iterator, Optional, TypeVar, Union

from ._docs import DOCS

__all__ = ["Library", "VeskError", "StatusGroup", "MediaClass", "Picture", "Page", "STATUS_FAILED",
           "STATUS_PORT_LOST", "status_group"]

STATUS_FAILED = 0x80000000
STATUS_PORT_LOST = 0x80000001
_WINDOWS = sys.platform == "win32"
_TEXT_BYTES = 4097  # the reply text (at most 4096 bytes) and its terminator

F = TypeVar("F", bound=Callable[..., Any])


def _doc(*names: str) -> Callable[[F], F]:
    """Appends the header's description of each C function named."""
    def attach(function: F) -> F:
        parts = [inspect.cleandoc(function.__doc__) if function.__doc__ else ""]
        for name in names:
            parts.append(f"{name} (C):\n{DOCS.get(name, '')}")
        function.__doc__ = "\n\n".join(part for part in parts if part)
        return function
    return attach


class StatusGroup(enum.IntFlag):
    """The group bit of a status word (``Library.status``); the low 16 bits
    are the member: a bit, or in DEVICE_ERROR the device error number minus
    5000."""
    STATE = 0x00010000
    GROUP_1000 = 0x00020000
    GROUP_2000 = 0x00040000
    GROUP_3000 = 0x00080000
    FIRMWARE_UPDATE = 0x00100000
    DEVICE_ERROR = 0x00200000
    GROUP_6000 = 0x00400000


def status_group(word: int) -> StatusGroup:
    """The group of a status word."""
    return StatusGroup(word & 0xFFFF0000)


class MediaClass(enum.IntEnum):
    """``Library.media_class``: what GetMediaClass answers."""
    OTHER = 0
    CLASS_129 = 1
    CLASS_1_OR_2 = 10


class VeskError(Exception):
    """A call that returned its failure value, with the calling thread's last
    error as the library left it (0 where the function sets none)."""

    def __init__(self, function: str, result: int, last_error: int, last_error_text: str):
        self.function = function
        self.result = result
        self.last_error = last_error
        self.last_error_text = last_error_text
        super().__init__(f"{function} failed ({result}); last error {last_error}: {last_error_text}")


def _default_name() -> str:
    return "veskstat64.dll" if _WINDOWS else "libveskstat.so.0"


class Picture:
    """A picture in the library's layout: bottom-up rows of blue, green, red
    bytes, each row padded to a multiple of 4 bytes. ``data`` is any buffer;
    it is passed to the library as it is, never copied."""

    def __init__(self, data: Any, width: int, height: int):
        if width <= 0 or height <= 0:
            raise ValueError("a picture has a width and a height of 1 or more")
        view = memoryview(data).cast("B")
        if view.nbytes < self.stride_of(width) * height:
            raise ValueError(f"{view.nbytes} bytes hold no {width} x {height} picture")
        self.data = data
        self.width = width
        self.height = height

    @staticmethod
    def stride_of(width: int) -> int:
        return (3 * width + 3) // 4 * 4

    @classmethod
    def from_bytes(cls, data: Any, width: int, height: int) -> "Picture":
        """Bytes already in the library's layout, without a copy."""
        return cls(data, width, height)

    @classmethod
    def from_pillow(cls, image: Any) -> "Picture":
        """A Pillow image, converted to the layout (one copy)."""
        rgb = image if image.mode == "RGB" else image.convert("RGB")
        width, height = rgb.size
        data = rgb.tobytes("raw", "BGR", cls.stride_of(width), -1)
        return cls(data, width, height)

    @classmethod
    def from_array(cls, array: Any, layout: str = "rgb") -> "Picture":
        """A numpy array of shape (height, width, 3) and dtype uint8.
        layout "rgb": top row first, red first (converted, one copy).
        layout "library": bottom row first, blue first; passed without a copy
        when C-contiguous with rows of a multiple of 4 bytes."""
        import numpy as np  # only for arrays

        if array.ndim != 3 or array.shape[2] != 3 or array.dtype != np.uint8:
            raise ValueError("an array of shape (height, width, 3) and dtype uint8")
        height, width = int(array.shape[0]), int(array.shape[1])
        stride = cls.stride_of(width)
        if layout == "library" and array.flags["C_CONTIGUOUS"] and stride == 3 * width:
            return cls(array, width, height)
        if layout not in ("rgb", "library"):
            raise ValueError(f"layout is 'rgb' or 'library', not {layout!r}")
        source = array[::-1, :, ::-1] if layout == "rgb" else array
        padded = np.zeros((height, stride), dtype=np.uint8)
        padded[:, : 3 * width] = source.reshape(height, 3 * width)
        return cls(padded, width, height)


def _buffer(data: Any) -> Any:
    """A pointer to the buffer's bytes, without a copy."""
    if isinstance(data, bytes):
        return data
    try:
        return (ctypes.c_ubyte * memoryview(data).nbytes).from_buffer(data)
    except TypeError:  # read-only: numpy arrays and memoryviews say where they are
        array_interface = getattr(data, "__array_interface__", None)
        if array_interface is not None:
            return ctypes.c_void_p(array_interface["data"][0])
        return bytes(data)


class Library:
    """The veskstat library: by default the installed one, else the file
    ``path`` or ``VESKSTAT_LIBRARY`` names."""

    def __init__(self, path: Optional[Union[str, os.PathLike[str]]] = None):
        name = os.fspath(path) if path is not None else os.environ.get("VESKSTAT_LIBRARY") or _default_name()
        if _WINDOWS:
            self._dll: Any = ctypes.WinDLL(name, use_last_error=True)  # type: ignore[attr-defined]
        else:
            self._dll = ctypes.CDLL(name)
        self.path = name
        dll = self._dll
        int_, uint, text, bytes_ = ctypes.c_int, ctypes.c_uint, ctypes.c_char_p, ctypes.c_void_p
        for fname, args in {
            "GetPrinterPortNum": (text, int_), "GetStatus": (int_,), "GetDunitStatus": (int_,),
            "GetFirmwVersion": (int_, text), "GetSerialNo": (int_, text), "GetMedia": (int_, text),
            "GetMediaClass": (int_,), "GetMediaCounter": (int_,), "SetMediaSize": (int_, int_),
            "SetResolution": (int_, int_), "StartPageLayout": (int_,), "EndPageLayout": (int_,),
            "SendImageData": (int_, bytes_, int_, int_, int_, int_), "PrintImageData": (int_,),
            "GetNumOfErrorLogData": (int_,), "GetErrorLogData": (int_, uint, text, uint),
        }.items():
            function = getattr(dll, fname)
            function.argtypes = args
            function.restype = int_
        if not _WINDOWS:
            dll.VeskGetLastError.argtypes = ()
            dll.VeskGetLastError.restype = uint
            dll.VeskGetErrorText.argtypes = (uint,)
            dll.VeskGetErrorText.restype = ctypes.c_char_p

    # --- errors ---------------------------------------------------------
    @_doc("VeskGetLastError")
    def last_error(self) -> int:
        """The calling thread's last error as the library set it."""
        if _WINDOWS:
            return ctypes.get_last_error()  # type: ignore[attr-defined]
        return int(self._dll.VeskGetLastError())

    @_doc("VeskGetErrorText")
    def error_text(self, error: int) -> str:
        """The text of a last-error value."""
        if _WINDOWS:
            return ctypes.FormatError(error).strip()  # type: ignore[attr-defined]
        return bytes(self._dll.VeskGetErrorText(error)).decode("utf-8", "replace")

    def _check(self, name: str, result: int, failure: int) -> int:
        if result == failure:
            error = self.last_error()
            raise VeskError(name, result, error, self.error_text(error))
        return result

    def _text(self, name: str, port: int) -> str:
        buffer = ctypes.create_string_buffer(_TEXT_BYTES)
        self._check(name, getattr(self._dll, name)(port, buffer), -1)
        return buffer.value.decode("latin-1")

    # --- discovery and status --------------------------------------------
    @_doc("GetPrinterPortNum")
    def ports(self) -> list[int]:
        """Finds the printers; their port numbers, 0 to n - 1 (empty on a
        machine without printers)."""
        return list(range(self._dll.GetPrinterPortNum(None, 0)))

    @_doc("GetStatus")
    def status(self, port: int) -> int:
        """The printer's status word; VeskError on failure or a lost port."""
        word = self._dll.GetStatus(port) & 0xFFFFFFFF
        if word in (STATUS_FAILED, STATUS_PORT_LOST):
            self._check("GetStatus", word, word)
        return word

    @_doc("GetFirmwVersion")
    def firmware_version(self, port: int) -> str:
        return self._text("GetFirmwVersion", port)

    @_doc("GetSerialNo")
    def serial_number(self, port: int) -> str:
        return self._text("GetSerialNo", port)

    @_doc("GetMedia")
    def media(self, port: int) -> str:
        return self._text("GetMedia", port)

    @_doc("GetMediaClass")
    def media_class(self, port: int) -> MediaClass:
        return MediaClass(self._check("GetMediaClass", self._dll.GetMediaClass(port), -1))

    @_doc("GetMediaCounter")
    def media_counter(self, port: int) -> int:
        return self._check("GetMediaCounter", self._dll.GetMediaCounter(port), -1)

    # --- pages ------------------------------------------------------------
    @_doc("SetMediaSize")
    def set_media_size(self, port: int, media_size: int) -> None:
        self._check("SetMediaSize", self._dll.SetMediaSize(port, media_size), 0)

    @_doc("SetResolution")
    def set_resolution(self, port: int, resolution: int) -> None:
        self._check("SetResolution", self._dll.SetResolution(port, resolution), 0)

    @_doc("SendImageData")
    def send_image(self, port: int, picture: Picture, x: int = 0, y: int = 0) -> None:
        """Composes the picture as the next panel; its bytes are the
        library's for the call only, never copied."""
        result = self._dll.SendImageData(port, _buffer(picture.data), x, y, picture.width,
                                         picture.height)
        self._check("SendImageData", result, 0)

    @_doc("PrintImageData")
    def print_page(self, port: int) -> None:
        self._check("PrintImageData", self._dll.PrintImageData(port), 0)

    @_doc("StartPageLayout", "EndPageLayout")
    @contextlib.contextmanager
    def page_layout(self, port: int) -> Iterator["Page"]:
        """A page layout: the page prints when the block ends without an
        exception; after one the layout is left open (the library has no way
        to drop it) and the next pictures start the page over."""
        self._check("StartPageLayout", self._dll.StartPageLayout(port), 0)
        yield Page(self, port)
        self._check("EndPageLayout", self._dll.EndPageLayout(port), 0)

    # --- error log --------------------------------------------------------
    @_doc("GetNumOfErrorLogData")
    def error_log_count(self, port: int) -> int:
        return self._check("GetNumOfErrorLogData", self._dll.GetNumOfErrorLogData(port), -1)

    @_doc("GetErrorLogData")
    def error_log_record(self, port: int, index: int, size: int = 4096) -> str:
        buffer = ctypes.create_string_buffer(size + 1)
        n = self._check("GetErrorLogData", self._dll.GetErrorLogData(port, index, buffer, size), -1)
        return buffer.raw[:n].decode("latin-1")


class Page:
    """The open page layout of a port (``Library.page_layout``)."""

    def __init__(self, library: Library, port: int):
        self.library = library
        self.port = port

    def add(self, picture: Picture, x: int = 0, y: int = 0) -> None:
        """Composes the picture as the page's next panel."""
        self.library.send_image(self.port, picture, x, y)

"""Asks an X11 window to close the way a window manager's close button does: a WM_DELETE_WINDOW
client message (the display here has no window manager, and xdotool only destroys windows). And
asks the window manager, where one runs, to maximize a window, as its title bar's button does."""

import socket
import struct


def _connect(display):
    number = display.split(":")[1].split(".")[0]
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # The abstract name first, as Xlib does: it belongs to this network namespace, while the
    # file in /tmp/.X11-unix may be another sandbox's display of the same number.
    try:
        sock.connect("\0/tmp/.X11-unix/X" + number)
    except OSError:
        sock.connect("/tmp/.X11-unix/X" + number)
    # Setup: little-endian, protocol 11.0, no authorisation (Xvfb here runs without it).
    sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
    head = _read(sock, 8)
    if head[0] != 1:
        raise RuntimeError("X server refused the connection")
    _read(sock, struct.unpack_from("<H", head, 6)[0] * 4)
    return sock


def _read(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise RuntimeError("X server closed the connection")
        data += chunk
    return data


def _reply(sock):
    packet = _read(sock, 32)
    if packet[0] == 0:
        raise RuntimeError("X error %d" % packet[1])
    extra = struct.unpack_from("<I", packet, 4)[0] * 4 if packet[0] == 1 else 0
    return packet + _read(sock, extra)


def _intern(sock, name):
    raw = name.encode()
    pad = (4 - len(raw) % 4) % 4
    sock.sendall(struct.pack("<BBHHxx", 16, 0, 2 + (len(raw) + pad) // 4, len(raw)) + raw + b"\0" * pad)
    return struct.unpack_from("<I", _reply(sock), 8)[0]


def request_close(display, window):
    sock = _connect(display)
    try:
        protocols = _intern(sock, "WM_PROTOCOLS")
        delete = _intern(sock, "WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        sock.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        sock.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus: its reply means all is done
        _reply(sock)
    finally:
        sock.close()


def request_maximize(display, root, window):
    """A _NET_WM_STATE request (add both maximized states) to the window manager on `root`."""
    sock = _connect(display)
    try:
        state = _intern(sock, "_NET_WM_STATE")
        vert = _intern(sock, "_NET_WM_STATE_MAXIMIZED_VERT")
        horz = _intern(sock, "_NET_WM_STATE_MAXIMIZED_HORZ")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, state, 1, vert, horz, 1, 0)
        redirect = 0x00100000 | 0x00080000  # SubstructureRedirect | SubstructureNotify
        sock.sendall(struct.pack("<BBHII", 25, 0, 11, root, redirect) + event)
        sock.sendall(struct.pack("<BxH", 43, 1))
        _reply(sock)
    finally:
        sock.close()

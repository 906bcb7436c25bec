#!/usr/bin/env python3
"""Writes the seeds of engine_modem_fuzz: scripts of whole calls (and a few
that go wrong) for both state machines and the three fax classes, in the
script format of fuzz/engine_modem_script.h. Run from the source tree:

    python3 fuzz/make_engine_seeds.py
"""
import os

REPLIES = [
    "OK", "CONNECT", "ERROR", "NO CARRIER", "RING", "BUSY", "NO ANSWER", "VOICE",
    "NO DIALTONE", "+FCERROR", "+FCON", "+FCO",
    "+FDIS:1,5,0,2,0,0,0,0", "+FIS:0,3,1,2,0,0,0,0", "+FDCS:0,3,0,2,0,0,0,0",
    "+FCS:1,5,0,2,0,0,0,0", "+FCSI:\"12 34 567\"", "+FCI:\"+49 30 1\"", "+FTSI:\"CALLER 9\"",
    "+FTI:\"CALLER\"", "+FPTS:1", "+FPTS:2", "+FPTS:3,2200,0,0", "+FPTS:5", "+FPS:1",
    "+FPS:2", "+FET:0", "+FET:1", "+FET:2", "+FET:3", "+FHNG:0", "+FHNG:50", "+FHS:00",
    "+FHS:70", "0,1,2,2.0", "+FCLASS:0,1,2", "24,48,72,73,74,96,97,98,121,122,145,146",
]
DELAYS = [0, 10, 30, 100, 300, 1000, 3000, 12000]

# Settings byte (engine_modem_fuzz.cpp).
RECEIVE, CLASS2, CLASS20, DETECT = 1, 2, 4, 6
FINE, SOFT_FLOW, COVER, HEADER, SLOW = 8, 16, 32, 64, 128


def step(kind, operands=b"", delay=30):
    return (kind | DELAYS.index(delay) << 4, bytes(operands))


def line(text, delay=30):
    return step(0, [REPLIES.index(text)], delay)


def raw(data, delay=30):
    return step(2, bytes([len(data)]) + bytes(data), delay)


def frame(control, info=b"", final=True, delay=30):
    return step(3, bytes([1 if final else 0, control, len(info)]) + bytes(info), delay)


def page(blocks, seed, delay=100):
    return step(6, [blocks, seed], delay)


def group(*steps):
    """One answer to one write of the engine: every step but the last pulls
    in the next at once."""
    out = b""
    for i, (op, operands) in enumerate(steps):
        chained = 0x80 if i + 1 < len(steps) else 0
        out += bytes([op | chained]) + operands
    return out


def ok():
    return group(line("OK"))


def ident(text):
    return (b" " * (20 - len(text))) + text[::-1].encode()


MODS = "24,48,72,73,74,96,97,98,121,122,145,146"


def class1_training():
    s = group(line("CONNECT"))                # AT+FTH=3
    s += ok()                                 # DCS
    s += group(line("CONNECT", 300))          # AT+FTM=
    s += group(line("OK", 1000))              # training
    s += group(line("CONNECT", 1000), frame(0x84))  # AT+FRH=3: CFR
    return s


def class1_send(pages=2, post_page="MCF"):
    s = ok()                                  # init string
    s += ok()                                 # AT+FCLASS=1 (modulation query)
    s += group(line(MODS), line("OK"))        # AT+FTM=?
    s += ok()                                 # AT+FCLASS=1
    s += group(line("CONNECT", 3000), frame(0x40, ident("REMOTE 1"), final=False))  # ATD
    s += group(line("CONNECT"), frame(0x80, [0x00, 0x6E, 0xF9, 0x00]))              # AT+FRH=3
    s += group(line("CONNECT"))               # AT+FTH=3
    s += group(line("CONNECT"))               # TSI
    s += class1_training()[len(group(line("CONNECT"))):]
    for n in range(1, pages + 1):
        s += group(line("CONNECT", 300))      # AT+FTM=
        s += group(line("OK", 1000))          # page data
        s += group(line("CONNECT"))           # AT+FTH=3
        s += ok()                             # MPS / EOP
        if n == 1 and post_page == "RTN":     # the page again, one speed lower
            s += group(line("CONNECT", 1000), frame(0x4C))
            s += class1_training()
            s += group(line("CONNECT", 300)) + group(line("OK", 1000))
            s += group(line("CONNECT")) + ok()
        if n == 1 and post_page == "RTP":     # the next page behind a new training
            s += group(line("CONNECT", 1000), frame(0xCC))
            s += class1_training()
            continue
        s += group(line("CONNECT", 1000), frame(0x8C))  # AT+FRH=3: MCF
    s += group(line("CONNECT"))               # AT+FTH=3
    s += ok()                                 # DCN
    s += ok()                                 # ATH
    return s


def class2_send(class20=False, refuse=False, pages=2):
    s = ok() + ok() + ok()                    # init, class, local id
    if class20:
        s += ok() + ok()                      # AT+FLO=2, AT+FNR
    s += ok()                                 # session parameters
    if class20:
        s += group(line("+FCO", 3000), line("+FCI:\"+49 30 1\""), line("+FIS:0,3,1,2,0,0,0,0"), line("OK"))
    else:
        s += group(line("+FCON", 3000), line("+FCSI:\"12 34 567\""), line("+FDIS:1,5,0,2,0,0,0,0"), line("OK"))
    for n in range(1, pages + 1):
        if class20:
            s += group(line("+FCS:1,5,0,2,0,0,0,0", 1000), line("CONNECT"))  # AT+FDT
            if refuse and n == 1:
                s += group(line("+FPS:2", 1000), line("ERROR"))  # DLE ,
                s += group(line("+FPS:2"), line("OK"))          # AT+FPS?
                s += group(line("+FCS:1,5,0,2,0,0,0,0", 1000), line("CONNECT"))
            s += group(line("OK", 1000))      # DLE , / DLE .
        else:
            s += group(line("+FDCS:0,3,0,2,0,0,0,0", 1000), line("CONNECT"), raw([0x11]))
            if refuse and n == 1:
                s += group(line("OK", 1000))  # DLE ETX
                s += group(line("+FPTS:2"), line("OK"))  # AT+FET=0
                s += group(line("+FDCS:0,3,0,2,0,0,0,0", 1000), line("CONNECT"), raw([0x11]))
            s += group(line("OK", 1000))      # DLE ETX
            if n < pages:
                s += group(line("+FPTS:1"), line("OK"))                      # AT+FET=0
            else:
                s += group(line("+FPTS:1"), line("+FHNG:0"), line("OK"))     # AT+FET=2
    return s


def class1_receive(drop_in_page=False):
    s = ok() + ok() + ok()                    # init, AT+FCLASS=1 twice
    s += group(line(MODS), line("OK"))        # AT+FRM=?
    s += ok()                                 # AT+FCLASS=1 of the machine
    s += group(line("RING", 3000))            # (the modem is idle)
    s += group(line("CONNECT", 3000))         # ATA
    s += group(line("CONNECT"))               # CSI
    s += ok()                                 # DIS
    s += group(line("CONNECT", 1000), frame(0x42, ident("CALLER 9"), final=False))  # AT+FRH=3
    s += group(line("CONNECT"), frame(0x82, [0x00, 0x06, 0x88, 0x00]))            # AT+FRH=3
    s += group(line("CONNECT", 300), page(32, 0), line("NO CARRIER"))  # AT+FRM=96: training
    s += group(line("CONNECT"))               # AT+FTH=3
    s += ok()                                 # CFR
    if drop_in_page:
        s += group(line("CONNECT", 300), page(20, 0x85), line("NO CARRIER", 3000))
        return s
    for n in (1, 2):
        s += group(line("CONNECT", 300), page(40, n + 4), line("NO CARRIER"))  # AT+FRM=96
        s += group(line("CONNECT", 1000), frame(0x4F if n == 1 else 0x2F))   # AT+FRH=3: MPS, EOP
        s += group(line("CONNECT"))           # AT+FTH=3
        s += ok()                             # MCF
    s += group(line("CONNECT", 1000), frame(0xFB))  # AT+FRH=3: DCN
    s += ok()                                 # ATH
    return s


def class2_receive(class20=False, bad_page=False):
    s = ok() * 5                              # init, class, +FCR, local id, +FAA
    s += ok() + ok()                          # class, capabilities
    if class20:
        s += ok() + ok()                      # AT+FLO=2, AT+FNR
    s += group(line("RING", 3000))
    if class20:
        s += group(line("+FCO", 3000), line("+FTI:\"CALLER\""), line("+FCS:1,5,0,2,0,0,0,0"), line("OK"))
    else:
        s += group(line("+FCON", 3000), line("+FTSI:\"CALLER 9\""), line("+FDCS:0,3,0,2,0,0,0,0"), line("OK"))
    status = "+FPS:1" if class20 else "+FPTS:1"
    for n in (1, 2):
        s += group(line("CONNECT", 1000))     # AT+FDR
        if bad_page and n == 1:
            s += group(page(30, 7), line("+FPS:2" if class20 else "+FPTS:2"), line("+FET:0"), line("OK"))
            s += group(line("CONNECT", 1000))
        s += group(page(30, 7 + n), line(status), line("+FET:0" if n == 1 else "+FET:2"), line("OK"))  # DC2
    s += group(line("+FHS:00" if class20 else "+FHNG:0"), line("OK"))  # AT+FDR
    return s


def detect(body):
    # The class query before the set-up: the init string, then AT+FCLASS=?;
    # the set-up sends the init string again.
    return ok() + group(line("0,1,2,2.0"), line("OK")) + body


SEEDS = {
    "class1-send": bytes([HEADER]) + class1_send(),
    "class1-send-cover": bytes([COVER | SLOW]) + class1_send(pages=3),
    "class1-send-rtn": bytes([SOFT_FLOW]) + class1_send(post_page="RTN"),
    "class1-send-rtp": bytes([HEADER]) + class1_send(post_page="RTP"),
    "class2-send": bytes([CLASS2 | HEADER]) + class2_send(),
    "class2-send-refused": bytes([CLASS2 | SOFT_FLOW]) + class2_send(refuse=True),
    "class20-send": bytes([CLASS20 | COVER]) + class2_send(class20=True, pages=3),
    "class20-send-refused": bytes([CLASS20]) + class2_send(class20=True, refuse=True),
    "detect-send": bytes([DETECT]) + detect(class2_send(class20=True)),
    "class1-receive": bytes([RECEIVE | SOFT_FLOW]) + class1_receive(),
    "class1-receive-stopped": bytes([RECEIVE]) + class1_receive(drop_in_page=True),
    "class2-receive": bytes([RECEIVE | CLASS2]) + class2_receive(),
    "class2-receive-bad-page": bytes([RECEIVE | CLASS2]) + class2_receive(bad_page=True),
    "class20-receive": bytes([RECEIVE | CLASS20 | SLOW]) + class2_receive(class20=True),
    "detect-receive": bytes([RECEIVE | DETECT]) + detect(class2_receive(class20=True)),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "engine_modem_fuzz")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {folder}")

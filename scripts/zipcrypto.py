"""Traditional PKWARE encryption, as the project's archive-writing scripts need it.

The cipher of the ZIP application note: three keys seeded from the password and advanced by
every plain byte through the CRC-32 step and a multiplication.
"""

def crc_table():
    """The CRC-32 table of the ZIP format (reflected polynomial 0xEDB88320)."""
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


CRC_TABLE = crc_table()


def crc_update_byte(byte, crc):
    """One CRC-32 step without the pre- and post-inversion, as the cipher's keys use it."""
    return CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8)


class TraditionalCipher:
    """The PKWARE stream cipher: three keys seeded from the password, advanced by plain text."""

    def __init__(self, password):
        self.keys = [0x12345678, 0x23456789, 0x34567890]
        for byte in password:
            self.update_keys(byte)

    def update_keys(self, byte):
        k0, k1, k2 = self.keys
        k0 = crc_update_byte(byte, k0)
        k1 = ((k1 + (k0 & 0xFF)) * 0x08088405 + 1) & 0xFFFFFFFF
        k2 = crc_update_byte(k1 >> 24, k2)
        self.keys = [k0, k1, k2]

    def stream_byte(self):
        temp = (self.keys[2] | 2) & 0xFFFF
        return ((temp * (temp ^ 1)) >> 8) & 0xFF

    def encrypt(self, plain):
        out = bytearray()
        for byte in plain:
            out.append(byte ^ self.stream_byte())
            self.update_keys(byte)
        return bytes(out)

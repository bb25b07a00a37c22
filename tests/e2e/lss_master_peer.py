#!/usr/bin/env python3
"""An LSS master on a CAN-via-UDP bus, written from the layer setting services description (CiA 305)
alone, that reaches a slave without the fast scan: the way most master libraries do.

  lss_master_peer.py PORT IDENTITY NODE

The peer is a CAN-via-UDP server; the client that connects puts its bus (and the LSS slave on it)
on the peer's bus. IDENTITY is VVVVVVVV:PPPPPPPP:RRRRRRRR:SSSSSSSS (vendor, product, revision,
serial, hexadecimal), the identity the slave is expected to have; NODE (decimal) is the node-ID to
give it. Requests go to the slave on 0x7E5, answers come back on 0x7E4, 8 data bytes each.

Session 1: switch state global to configuration, inquire the four identity parts and the node-ID,
configure the node-ID, store the configuration, switch state global back to waiting, and check that
an inquiry then stays unanswered. Session 2: switch state selective by the identity (the four parts
in order, answered once by the selected slave), inquire the node-ID, switch back to waiting.

Each step prints one line, "lss_master_peer: ..."; the last is "lss_master_peer: all steps done".
Binds its socket first and prints "lss_master_peer: ready on port N". Exit status 0 when every step
got the answer expected; the reason is printed otherwise.
"""
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cvudp_peer import CAN_MSG, RX_REPORT, TX_REQUEST, frame, packets, ready_socket, wait_connect  # noqa: E402
import socket  # noqa: E402

REQUEST, ANSWER = 0x7E5, 0x7E4
SWITCH_GLOBAL = 0x04
CONFIGURE_NODE_ID, STORE = 0x11, 0x17
SELECTIVE = (0x40, 0x41, 0x42, 0x43)
SELECTIVE_ANSWER = 0x44
INQUIRE = (0x5A, 0x5B, 0x5C, 0x5D)
INQUIRE_NODE_ID = 0x5E
WAITING, CONFIGURATION = 0, 1
NAMES = ('vendor', 'product', 'revision', 'serial')


def say(text):
    print('lss_master_peer: ' + text, flush=True)


def fail(text):
    say('FAIL: ' + text)
    sys.exit(1)


class Master:
    def __init__(self, sock, client):
        self.sock, self.client, self.ticks = sock, client, 0

    def send(self, data):
        self.ticks += 1
        self.sock.sendto(frame(REQUEST, RX_REPORT | 8, self.ticks, bytes(data).ljust(8, b'\0')), self.client)

    def answers(self, seconds):
        """The LSS answers of the next datagram that holds any, waiting at most `seconds`."""
        out, deadline = [], time.time() + seconds
        while not out and time.time() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.time()))
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                break
            for ptype, payload in packets(data) or []:
                if ptype != CAN_MSG:
                    continue
                for pos in range(0, len(payload) - 75, 76):
                    id_word, info, _ = struct.unpack_from('<III', payload, pos)
                    if info & TX_REQUEST and id_word & 0x1FFFFFFF == ANSWER and info & 0xFF == 8:
                        out.append(payload[pos + 12:pos + 20])
        return out

    def ask(self, data, command, seconds=2.0):
        """Sends a request and returns the first answer with the command specifier `command`."""
        self.send(data)
        deadline = time.time() + seconds
        while time.time() < deadline:
            for answer in self.answers(deadline - time.time()):
                if answer[0] == command:
                    return answer
        return None


def u32(value):
    return struct.pack('<I', value)


def main():
    port, identity, node = int(sys.argv[1]), [int(p, 16) for p in sys.argv[2].split(':')], int(sys.argv[3])
    sock = ready_socket('lss_master_peer', port)
    client = wait_connect(sock, time.time() + 30)
    m = Master(sock, client)

    # The client's bus may need a moment after the connection: ask until the slave answers.
    vendor = None
    for _ in range(40):
        m.send([SWITCH_GLOBAL, CONFIGURATION])
        vendor = m.ask([INQUIRE[0]], INQUIRE[0], 0.5)
        if vendor is not None:
            break
    if vendor is None:
        fail('no answer to the vendor inquiry after switch state global')
    say('switch state global: configuration')
    for i, name in enumerate(NAMES):
        answer = vendor if i == 0 else m.ask([INQUIRE[i]], INQUIRE[i])
        if answer is None:
            fail('no answer to the %s inquiry' % name)
        value = struct.unpack_from('<I', answer, 1)[0]
        if value != identity[i]:
            fail('%s is %08X, not %08X' % (name, value, identity[i]))
        say('%s %08X' % (name, value))
    answer = m.ask([INQUIRE_NODE_ID], INQUIRE_NODE_ID)
    if answer is None:
        fail('no answer to the node-ID inquiry')
    say('node-ID before %d' % answer[1])
    answer = m.ask([CONFIGURE_NODE_ID, node], CONFIGURE_NODE_ID)
    if answer is None or answer[1] != 0:
        fail('configure node-ID: %s' % ('no answer' if answer is None else 'error %d' % answer[1]))
    say('configured node-ID %d' % node)
    answer = m.ask([STORE], STORE)
    if answer is None or answer[1] != 0:
        fail('store configuration: %s' % ('no answer' if answer is None else 'error %d' % answer[1]))
    say('stored')
    m.send([SWITCH_GLOBAL, WAITING])
    if m.ask([INQUIRE_NODE_ID], INQUIRE_NODE_ID, 1.0) is not None:
        fail('the slave answered an inquiry in the waiting state')
    say('switch state global: waiting, inquiry unanswered')

    for i in range(3):
        m.send(bytes([SELECTIVE[i]]) + u32(identity[i]))
    answer = m.ask(bytes([SELECTIVE[3]]) + u32(identity[3]), SELECTIVE_ANSWER)
    if answer is None:
        fail('no answer to switch state selective')
    say('switch state selective answered')
    answer = m.ask([INQUIRE_NODE_ID], INQUIRE_NODE_ID)
    if answer is None:
        fail('no answer to the node-ID inquiry after the selection')
    if answer[1] != node:
        fail('the slave says node-ID %d after the selection' % answer[1])
    say('node-ID after selection %d' % answer[1])
    m.send([SWITCH_GLOBAL, WAITING])
    say('all steps done')


if __name__ == '__main__':
    main()

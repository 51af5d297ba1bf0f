#!/usr/bin/env python3
"""Writes the card's MIB module once per user slot: JN_MIB1.txt .. JN_MIB16.txt.

Every file is the same SMIv2 module of the card's private tree under the
enterprise arc, plus the event objects of that user slot (E.s.13.2.e). The
files are committed; tests check that they match this script.

    make_mibs.py [--enterprise N] [--out FOLDER]
"""
import argparse
import os
import sys

SLOTS = range(1, 17)
ENTERPRISE = 32473

INT = "Integer32"


def text(n):
    return "OCTET STRING (SIZE (0..%d))" % n


RW = "read-write"
RO = "read-only"

# (table, entry, entry type, parent node, arc, description, columns)
# column: (name, syntax, access, description)
TABLES = [
    ("baseInfoTable", "baseInfoEntry", "BaseInfoEntry", "cardBaseInfo", 1,
     "Reception status of each input channel, one row per channel.", [
         ("baseInfoIndex", INT + " (1..2147483647)", RO, "Input channel + 1."),
         ("baseInfoSummary", text(255), RO, "Lock, bit-rates, level and, by card, C/N and the signal details in one text."),
         ("baseInfoLock", INT, RO, "1 locked, 0 not locked; no value on a CAM card."),
         ("baseInfoTotalBitrateText", text(23), RO, "Total bit-rate, '%4.3f Mbps'."),
         ("baseInfoEffectiveBitrateText", text(23), RO, "Effective bit-rate, '%4.3f Mbps'."),
         ("baseInfoRfLevel", INT, RO, "RF level in dBuV; 0 when not locked."),
         ("baseInfoCnText", text(23), RO, "C/N, '%4.3f dB'; satellite and ISDB-T cards only (noAccess elsewhere)."),
         ("baseInfoLinkMargin", INT, RO, "Link margin in dB; DVB-S2 FTA01 and CI01 cards only."),
         ("baseInfoFecCodeRateText", text(7), RO, "FEC code rate; '1/2' when not locked."),
         ("baseInfoModulationText", text(7), RO, "Modulation; 'none' when not locked."),
         ("baseInfoIsiLock", INT, RO, "ISI lock; 2 when not locked."),
         ("baseInfoStreamStatus", INT, RO, "1 single input stream, 0 multiple; 2 when not locked."),
         ("baseInfoPer", INT, RO, "Packet error rate x 10^9; 0 when not locked."),
         ("baseInfoTotalBitrate", INT, RO, "Total bit-rate in bit/s."),
         ("baseInfoEffectiveBitrate", INT, RO, "Effective bit-rate in bit/s."),
         ("baseInfoCn", INT, RO, "C/N in tenths of dB."),
         ("baseInfoFecCodeRate", INT, RO, "FEC code rate code; 0 when not locked."),
         ("baseInfoModulation", INT, RO, "Modulation code; 0 when not locked."),
     ]),
    ("bissSettingTable", "bissSettingEntry", "BissSettingEntry", "cardBiss", 1,
     "BISS key entries. The key columns are left out of the v1/v2c view.", [
         ("bissIndex", INT + " (1..64)", RO, "BISS entry + 1."),
         ("bissMode", INT + " (0..2)", RW, "0 off, 1 BISS-1, 2 BISS-E."),
         ("bissSessionWord", text(13), RW, "BISS-1 session word, 12 hex digits."),
         ("bissEncryptedSessionWord", text(17), RW, "BISS-E encrypted session word, 16 hex digits."),
         ("bissInjectedId", text(15), RW, "BISS-E injected identifier, 14 hex digits."),
     ]),
    ("dvbcsettingTable", "dvbcsettingEntry", "DvbcsettingEntry", "cardTuner", 1,
     "DVB-C tuner settings, one row per port.", [
         ("dvbcIndex", INT + " (1..2147483647)", RO, "Port + 1."),
         ("dvbcFrequency", INT, RW, "Frequency in kHz, 47000..862000."),
         ("dvbcSymbolRate", INT, RW, "Symbol rate in kS/s, 3600..6950."),
         ("dvbcTunerReboot", INT, RW, "Writing 1 resets the tuner; reads 0."),
     ]),
    ("s2settingTable", "s2settingEntry", "S2settingEntry", "cardTuner", 2,
     "DVB-S/S2 tuner settings, one row per port. On the ABS-S card this OID holds the\n"
     "            ABS-S settings: columns 1 to 11 with the same meanings.", [
         ("s2Index", INT + " (1..2147483647)", RO, "Port + 1."),
         ("s2Enable", INT, RW, "0..1."),
         ("s2Frequency", INT, RW, "Downlink frequency in MHz, 950..14500."),
         ("s2SymbolRate", INT, RW, "Symbol rate in kS/s, 1000..45000."),
         ("s2Lo", INT, RW, "LNB local oscillator in MHz, 0..13550."),
         ("s2LnbVoltage", INT, RW, "LNB supply, 0..2."),
         ("s2Tone22k", INT, RW, "22 kHz tone, 0..1."),
         ("s2TunerReboot", INT, RW, "Writing 1 resets the tuner; reads 0."),
         ("s2DiseqcMode", INT, RW, "DiSEqC mode, 0..4."),
         ("s2DiseqcPort", INT, RW, "DiSEqC port."),
         ("s2DiseqcCommand", text(13), RW, "DiSEqC command bytes as hex text (mode 4)."),
         ("s2PlsAuto", INT, RW, "PLS auto-detection, 0..1."),
         ("s2Isi", INT, RW, "Input stream identifier, 0..255."),
         ("s2SearchRange", INT, RW, "Carrier search range, 1..5."),
     ]),
    ("dtmbsettingTable", "dtmbsettingEntry", "DtmbsettingEntry", "cardTuner", 3,
     "DTMB tuner settings, one row per port.", [
         ("dtmbIndex", INT + " (1..2147483647)", RO, "Port + 1."),
         ("dtmbFrequency", INT, RW, "Frequency in kHz, 47000..862000."),
         ("dtmbBandwidth", INT, RW, "Bandwidth in MHz, 8."),
         ("dtmbTunerReboot", INT, RW, "Writing 1 resets the tuner; reads 0."),
     ]),
    ("s2FTAsettingTable", "s2FTAsettingEntry", "S2FTAsettingEntry", "cardTuner", 4,
     "DVB-S/S2 free-to-air tuner settings, one row per port.", [
         ("s2ftaIndex", INT + " (1..2147483647)", RO, "Port + 1."),
         ("s2ftaFrequency", INT, RW, "Downlink frequency in MHz, 950..14500."),
         ("s2ftaSymbolRate", INT, RW, "Symbol rate in kS/s, 1000..45000."),
         ("s2ftaLo", INT, RW, "LNB local oscillator in MHz."),
         ("s2ftaLnbVoltage", INT, RW, "LNB supply, 0..2."),
         ("s2ftaTone22k", INT, RW, "22 kHz tone, 0..1."),
         ("s2ftaTunerReboot", INT, RW, "Writing 1 resets the tuner; reads 0."),
     ]),
    ("dvbtsettingTable", "dvbtsettingEntry", "DvbtsettingEntry", "cardTuner", 5,
     "DVB-T/T2 tuner settings, one row per port.", [
         ("dvbtIndex", INT + " (1..2147483647)", RO, "Port + 1."),
         ("dvbtFrequency", INT, RW, "Frequency in kHz, 47000..862000."),
         ("dvbtBandwidth", INT, RW, "Bandwidth in MHz, 6..8."),
         ("dvbtPlpId", INT, RO, "Selected PLP identifier, 0..255."),
         ("dvbtTunerReboot", INT, RW, "Writing 1 resets the tuner; reads 0."),
     ]),
    ("atscsettingTable", "atscsettingEntry", "AtscsettingEntry", "cardTuner", 6,
     "ATSC 8VSB tuner settings, four rows.", [
         ("atscIndex", INT + " (1..4)", RO, "Port + 1."),
         ("atscChannelPlan", INT, RW, "0 broadcast, 1 cable STD, 2 cable IRC, 3 cable HRC (all ports)."),
         ("atscChannel", text(20), RW, "A channel of the plan."),
     ]),
    ("annexBsettingTable", "annexBsettingEntry", "AnnexBsettingEntry", "cardTuner", 7,
     "J.83 Annex B tuner settings, one row per port.", [
         ("annexBIndex", INT + " (1..2147483647)", RO, "Port + 1."),
         ("annexBFrequency", INT, RW, "Frequency in kHz, 47000..862000."),
         ("annexBSymbolRate", INT, RW, "Symbol rate in kS/s, 3600..6950."),
         ("annexBTunerReboot", INT, RW, "Writing 1 resets the tuner; reads 0."),
     ]),
    ("isdbtsettingTable", "isdbtsettingEntry", "IsdbtsettingEntry", "cardTuner", 8,
     "ISDB-T tuner settings, one row per port.", [
         ("isdbtIndex", INT + " (1..2147483647)", RO, "Port + 1."),
         ("isdbtFrequency", INT, RW, "Frequency in kHz, 47000..862000."),
         ("isdbtBandwidth", INT, RW, "Bandwidth in MHz, 6 or 8."),
         ("isdbtTunerReboot", INT, RW, "Writing 1 resets the tuner; reads 0."),
     ]),
    ("s2FTA01SettingTable", "s2FTA01SettingEntry", "S2FTA01SettingEntry", "cardTuner", 9,
     "DVB-S/S2 free-to-air (FTA01) tuner settings, one row per port.", [
         ("s2fta01Index", INT + " (1..2147483647)", RO, "Port + 1."),
         ("s2fta01Frequency", INT, RW, "Downlink frequency in MHz, 950..14500."),
         ("s2fta01SymbolRate", INT, RW, "Symbol rate in kS/s, 1000..45000."),
         ("s2fta01Lo", INT, RW, "LNB local oscillator in MHz."),
         ("s2fta01LnbVoltage", INT, RW, "LNB supply, 0..2."),
         ("s2fta01Tone22k", INT, RW, "22 kHz tone, 0..1."),
         ("s2fta01DiseqcMode", INT, RW, "DiSEqC mode, 0..4."),
         ("s2fta01DiseqcPort", INT, RW, "DiSEqC port."),
         ("s2fta01DiseqcCommand", text(13), RW, "DiSEqC command bytes as hex text (mode 4)."),
         ("s2fta01TunerReboot", INT, RW, "Writing 1 resets the tuner; reads 0."),
         ("s2fta01PlsAuto", INT, RW, "PLS auto-detection, 0..1."),
         ("s2fta01Isi", INT, RW, "Input stream identifier, 0..255."),
         ("s2fta01SearchRange", INT, RW, "Carrier search range, 1..5."),
     ]),
    ("ipOutputStatusTable", "ipOutputStatusEntry", "IpOutputStatusEntry", "cardIpOutput", 1,
     "TS-over-IP output status, one row per output channel.", [
         ("ipOutputStatusIndex", INT + " (1..64)", RO, "Output channel + 1."),
         ("ipOutputStatusText", text(255), RO, "Status of the output."),
     ]),
    ("ipOutputSettingsTable", "ipOutputSettingsEntry", "IpOutputSettingsEntry", "cardIpOutput", 2,
     "TS-over-IP output settings, one row per output channel.", [
         ("ipOutputIndex", INT + " (1..64)", RO, "Output channel + 1."),
         ("ipOutputEnable", INT, RW, "Output enable."),
         ("ipOutputSourcePort", INT + " (0..65535)", RW, "UDP source port (all outputs)."),
         ("ipOutputDestAddress", "IpAddress", RW, "Destination address."),
         ("ipOutputDestPort", INT + " (0..65535)", RW, "Destination UDP port."),
         ("ipOutputProtocol", INT, RW, "Protocol (all outputs)."),
         ("ipOutputTsPerIp", INT + " (1..7)", RW, "TS packets per IP packet (all outputs)."),
         ("ipOutputRate", INT + " (1..390)", RW, "Output rate in Mbit/s."),
         ("ipOutputFixedMac", INT, RW, "Fixed destination MAC flag."),
         ("ipOutputDestMac", text(20), RW, "Destination MAC, '%02X:%02X:%02X:%02X:%02X:%02X'."),
     ]),
]

# (name, parent, arc, description)
SCALARS = [
    ("camMaxBitrate", "cardCam", 1, "Bit-rate code of both CAMs, 0..6."),
    ("autoreset1", "cardCam", 2, "Auto-reset flag of CAM 1, 0..1."),
    ("autoreset2", "cardCam", 3, "Auto-reset flag of CAM 2, 0..1."),
    ("camMaxBitrate0", "cardCam", 4, "Bit-rate code of CAM 1, 0..6."),
    ("camMaxBitrate1", "cardCam", 5, "Bit-rate code of CAM 2, 0..6."),
    ("reboot", "cardControl", 1, "Writing 0 reboots the card; reads 1 after a refused or failed write."),
]

# (event code, name, description)
EVENTS = [
    (16, "InputLock", "An input channel locked."),
    (17, "InputUnlock", "An input channel lost its lock."),
    (19, "CamDescramble", "A CAM descrambles."),
    (20, "CamNoDescramble", "A CAM does not descramble."),
    (32, "OutputLock", "An output channel locked."),
    (33, "OutputUnlock", "An output channel lost its lock."),
    (34, "BitrateNormal", "An output bit-rate is back to normal."),
    (35, "BitrateOverflow", "An output bit-rate overflows."),
]


def module(slot, enterprise):
    name = "RECEIVER-SLOT%d-MIB" % slot
    out = []
    w = out.append
    w("%s DEFINITIONS ::= BEGIN" % name)
    w("")
    w("IMPORTS")
    w("    MODULE-IDENTITY, OBJECT-TYPE, Integer32, IpAddress, enterprises")
    w("        FROM SNMPv2-SMI;")
    w("")
    w("receiverCard MODULE-IDENTITY")
    w("    LAST-UPDATED \"202612270000Z\"")
    w("    ORGANIZATION \"Receiver card\"")
    w("    CONTACT-INFO \"The operator of the headend.\"")
    w("    DESCRIPTION")
    w("        \"Private objects of the receiver card in user slot %d." % slot)
    w("")
    w("        Traps: SNMPv2c, to UDP port 162 of each receiver enabled on the back")
    w("        board, with the trap community. The varbinds are sysUpTime.0,")
    w("        snmpTrapOID.0 and one event object of this slot (below, instance .0)")
    w("        holding 'Slot:<slot> <event text> <channel + 1>' (the CAM events")
    w("        carry no channel number). snmpTrapOID.0 is the enterprise arc")
    w("        itself (1.3.6.1.4.1.%d), which cannot be declared as a" % enterprise)
    w("        NOTIFICATION-TYPE here because the arc has children.\"")
    w("    REVISION \"202612270000Z\"")
    w("    DESCRIPTION \"First version.\"")
    w("    ::= { enterprises %d }" % enterprise)
    w("")
    w("cardObjects  OBJECT IDENTIFIER ::= { receiverCard 8 }")
    w("cardBaseInfo OBJECT IDENTIFIER ::= { cardObjects 1 }")
    w("cardBiss     OBJECT IDENTIFIER ::= { cardObjects 2 }")
    w("cardTuner    OBJECT IDENTIFIER ::= { cardObjects 3 }")
    w("cardIpOutput OBJECT IDENTIFIER ::= { cardObjects 4 }")
    w("cardCam      OBJECT IDENTIFIER ::= { cardObjects 5 }")
    w("cardControl  OBJECT IDENTIFIER ::= { cardObjects 10 }")
    w("")
    for table, entry, etype, parent, arc, desc, columns in TABLES:
        index = columns[0][0]
        w("%s OBJECT-TYPE" % table)
        w("    SYNTAX      SEQUENCE OF %s" % etype)
        w("    MAX-ACCESS  not-accessible")
        w("    STATUS      current")
        w("    DESCRIPTION")
        w("        \"%s\"" % desc)
        w("    ::= { %s %d }" % (parent, arc))
        w("")
        w("%s OBJECT-TYPE" % entry)
        w("    SYNTAX      %s" % etype)
        w("    MAX-ACCESS  not-accessible")
        w("    STATUS      current")
        w("    DESCRIPTION")
        w("        \"One row.\"")
        w("    INDEX       { %s }" % index)
        w("    ::= { %s 1 }" % table)
        w("")
        w("%s ::= SEQUENCE {" % etype)
        for i, (cname, syntax, _, _) in enumerate(columns):
            base = syntax.split(" (")[0]
            w("    %s %s%s" % (cname, base, "," if i + 1 < len(columns) else ""))
        w("}")
        w("")
        for i, (cname, syntax, access, cdesc) in enumerate(columns):
            w("%s OBJECT-TYPE" % cname)
            w("    SYNTAX      %s" % syntax)
            w("    MAX-ACCESS  %s" % access)
            w("    STATUS      current")
            w("    DESCRIPTION")
            w("        \"%s\"" % cdesc)
            w("    ::= { %s %d }" % (entry, i + 1))
            w("")
    for sname, parent, arc, sdesc in SCALARS:
        w("%s OBJECT-TYPE" % sname)
        w("    SYNTAX      Integer32")
        w("    MAX-ACCESS  read-write")
        w("    STATUS      current")
        w("    DESCRIPTION")
        w("        \"%s\"" % sdesc)
        w("    ::= { %s %d }" % (parent, arc))
        w("")
    # The event objects of this slot: E.s.13.2.e; slot 8 shares its arc with the tables.
    slot_node = "cardObjects" if slot == 8 else "cardSlot%d" % slot
    if slot != 8:
        w("%s OBJECT IDENTIFIER ::= { receiverCard %d }" % (slot_node, slot))
    w("cardEvents     OBJECT IDENTIFIER ::= { %s 13 }" % slot_node)
    w("cardEventTexts OBJECT IDENTIFIER ::= { cardEvents 2 }")
    w("")
    for code, ename, edesc in EVENTS:
        w("event%s OBJECT-TYPE" % ename)
        w("    SYNTAX      OCTET STRING (SIZE (0..255))")
        w("    MAX-ACCESS  accessible-for-notify")
        w("    STATUS      current")
        w("    DESCRIPTION")
        w("        \"%s Sent in a trap only.\"" % edesc)
        w("    ::= { cardEventTexts %d }" % code)
        w("")
    w("END")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--enterprise", type=int, default=ENTERPRISE)
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    args = parser.parse_args()
    for slot in SLOTS:
        with open(os.path.join(args.out, "JN_MIB%d.txt" % slot), "w", newline="\n") as f:
            f.write(module(slot, args.enterprise))
    return 0


if __name__ == "__main__":
    sys.exit(main())

// How a contact's mode is written to and read from ADIF's MODE and SUBMODE
// fields. ADIF files many digital modes as submodes of a family (FT4 and JS8
// under MFSK, PSK31 under PSK); the store keeps the submode's name as the
// contact's mode, so it is written as the pair and a pair read back gives
// that name again.

const names = (text: string) => text.split(' ');

/** ADIF's submodes by their mode. */
const ADIF_SUBMODES: Readonly<Record<string, readonly string[]>> = {
  CHIP: names('CHIP64 CHIP128'),
  CW: names('PCW'),
  DIGITALVOICE: names('C4FM DMR DSTAR FREEDV M17'),
  DOMINO: names('DOM-M DOM4 DOM5 DOM8 DOM11 DOM16 DOM22 DOM44 DOM88 DOMINOEX DOMINOF'),
  DYNAMIC: ['VARA HF', 'VARA SATELLITE', 'VARA FM 1200', 'VARA FM 9600'],
  FSK: names('SCAMFSK'),
  HELL: names('FMHELL FSKH105 FSKH245 FSKHELL HELL80 HELLX5 HELLX9 HFSK PSKHELL SLOWHELL'),
  ISCAT: names('ISCAT-A ISCAT-B'),
  JT4: names('JT4A JT4B JT4C JT4D JT4E JT4F JT4G'),
  JT9: [
    ...names('JT9-1 JT9-2 JT9-5 JT9-10 JT9-30 JT9A JT9B JT9C JT9D JT9E JT9F JT9G JT9H'),
    ...['JT9E FAST', 'JT9F FAST', 'JT9G FAST', 'JT9H FAST'],
  ],
  JT65: names('JT65A JT65B JT65B2 JT65C JT65C2'),
  MFSK: names(
    'FSQCALL FST4 FST4W FT4 JS8 JTMS MFSK4 MFSK8 MFSK11 MFSK16 MFSK22 MFSK31 MFSK32 MFSK64 MFSK64L MFSK128 MFSK128L Q65',
  ),
  OLIVIA: ['OLIVIA 4/125', 'OLIVIA 4/250', 'OLIVIA 8/250', 'OLIVIA 8/500', 'OLIVIA 16/500', 'OLIVIA 16/1000', 'OLIVIA 32/1000'],
  OPERA: names('OPERA-BEACON OPERA-QSO'),
  PAC: names('PAC2 PAC3 PAC4'),
  PAX: names('PAX2'),
  PSK: names(
    '8PSK125 8PSK125F 8PSK125FL 8PSK250 8PSK250F 8PSK250FL 8PSK500 8PSK500F 8PSK1000 8PSK1000F 8PSK1200F FSK31 PSK10 ' +
      'PSK31 PSK63 PSK63F PSK63RC4 PSK63RC5 PSK63RC10 PSK63RC20 PSK63RC32 PSK125 PSK125C12 PSK125R PSK125RC10 ' +
      'PSK125RC12 PSK125RC16 PSK125RC4 PSK125RC5 PSK250 PSK250C6 PSK250R PSK250RC2 PSK250RC3 PSK250RC5 PSK250RC6 ' +
      'PSK250RC7 PSK500 PSK500C2 PSK500C4 PSK500R PSK500RC2 PSK500RC3 PSK500RC4 PSK800C2 PSK800RC2 PSK1000 PSK1000C2 ' +
      'PSK1000R PSK1000RC2 PSKAM10 PSKAM31 PSKAM50 PSKFEC31 QPSK31 QPSK63 QPSK125 QPSK250 QPSK500 SIM31',
  ),
  QRA64: names('QRA64A QRA64B QRA64C QRA64D QRA64E'),
  ROS: names('ROS-EME ROS-HF ROS-MF'),
  RTTY: names('ASCI'),
  SSB: names('LSB USB'),
  THOR: names('THOR-M THOR4 THOR5 THOR8 THOR11 THOR16 THOR22 THOR25X4 THOR50X1 THOR50X2 THOR100'),
  THRB: names('THRBX THRBX1 THRBX2 THRBX4 THROB1 THROB2 THROB4'),
  TOR: names('AMTORFEC GTOR NAVTEX SITORB'),
};

// The families whose submodes are modes in their own right, kept as the
// contact's mode. Submodes of other modes are variants of them (USB of SSB,
// JT65A of JT65) and an imported contact keeps the mode.
const FAMILIES = ['MFSK', 'PSK'];

/** The ADIF mode of each mode the store keeps that ADIF files as a submode. */
const FAMILY_OF = new Map<string, string>(FAMILIES.flatMap((f) => ADIF_SUBMODES[f].map((s) => [s, f] as [string, string])));

/** MODE and SUBMODE of a stored mode: the pair for a mode ADIF files as a submode, else the mode alone. */
export function adifModePair(mode: string): { mode: string; submode: string } {
  const family = FAMILY_OF.get(mode);
  return family === undefined ? { mode, submode: '' } : { mode: family, submode: mode };
}

/**
 * The mode to store for ADIF's MODE and SUBMODE, both upper-cased: the
 * submode when it is a mode in its own right and belongs to that MODE (or
 * MODE is empty), else MODE.
 */
export function modeFromAdif(mode: string, submode: string): string {
  const family = FAMILY_OF.get(submode.trim());
  return family !== undefined && (mode.trim() === family || mode.trim() === '') ? submode.trim() : mode;
}

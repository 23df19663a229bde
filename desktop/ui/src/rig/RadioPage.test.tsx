import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { SerialPortInfo } from '../backend/types';
import { defaultSettings, type SettingsDocument , SettingsPageContext, type SettingsPageApi } from '../settings';
import { RadioPage } from './RadioPage';

const decode = (s: string) => s.replace(/&#x27;/g, "'").replace(/&amp;/g, '&').replace(/&quot;/g, '"');

/** The page for a radio group; answers the row labels, the shown choices and the connect button. */
function render(radio: Partial<SettingsDocument['radio']>, serialPorts: SerialPortInfo[] = []) {
  const doc = defaultSettings();
  Object.assign(doc.radio, radio);
  const api: SettingsPageApi = { doc, set: () => {}, edit: () => {}, setNow: () => {}, apply: async () => true, serialPorts, voices: [], changed: false };
  const html = renderToStaticMarkup(
    <SettingsPageContext.Provider value={api}>
      <RadioPage />
    </SettingsPageContext.Provider>,
  );
  const all = (re: RegExp) => [...html.matchAll(re)].map((m) => decode(m[1]));
  return {
    labels: all(/class="kit-row-label">([^<]*)</g),
    shown: all(/class="field kit-select [^"]*"[^>]*><span>([^<]*)</g),
    connect: /<button type="button" class="btn btn-primary"( disabled="")?>Connect</.exec(html),
  };
}

const TAIL = ['Poll interval', 'Connect at startup', "Follow the rig's frequency"];
const SERIAL = ['Serial port', 'Port list', 'Speed (baud)'];

describe('the Radio page', () => {
  it.each([
    ['none', []],
    ['omnirig', ['OmniRig rig']],
    ['flex', ['Radio IP address', 'Slice', 'Set up DAX audio when connecting']],
    ['flrig', ['FLRig host', 'FLRig port']],
    ['rigctld', ['rigctld host', 'rigctld port']],
    ['icom', [...SERIAL, 'Radio model', 'CI-V address (hex)']],
    ['yaesu', SERIAL],
    ['yaesu_legacy', SERIAL],
    ['kenwood', SERIAL],
    ['elecraft', SERIAL],
  ])('with %s shows its own rows between Connection and the common ones', (connection, own) => {
    expect(render({ connection }).labels).toEqual(['Connection', ...own, ...TAIL]);
  });

  it('keeps Connect disabled while the connection is none', () => {
    expect(render({ connection: 'none' }).connect?.[1]).toBe(' disabled=""');
    expect(render({ connection: 'rigctld' }).connect?.[1]).toBeUndefined();
  });

  it.each([
    [{ civ_address: ' a4 ', serial_port: '', baud: 19200 }, [], ['Icom / Xiegu (serial CI-V)', 'No serial ports found', '19200', 'IC-705']],
    [{ civ_address: '7E', serial_port: '/dev/ttyUSB3', baud: 9600 }, [{ name: '/dev/ttyUSB0', desc: 'CP2102' }], ['Icom / Xiegu (serial CI-V)', '/dev/ttyUSB3 (not found)', '9600', 'Other (type the address below)']],
    [{ civ_address: '94', serial_port: '/dev/ttyUSB0', baud: 115200 }, [{ name: '/dev/ttyUSB0', desc: 'CP2102' }], ['Icom / Xiegu (serial CI-V)', '/dev/ttyUSB0 · CP2102', '115200', 'IC-7300']],
  ])('an Icom radio %j with ports %j shows %j', (radio, ports, shown) => {
    expect(render({ connection: 'icom', ...radio }, ports).shown).toEqual(shown);
  });
});

// The Radio page of the settings dialog: how the program reaches the radio,
// each kind's own rows, polling and following, and connecting on the spot.
import { useEffect, useState } from 'react';
import { backend, type SerialPortInfo } from '../backend';
import { SelectRow, SettingRow } from '../kit';
import { NumberSetting, SelectSetting, SettingsGroup, SwitchSetting, TextSetting, radioKind, useSettingsPage } from '../settings';
import { useStore } from '../store';
import { civModelFor, civModelOptions, radioConnections, serialKinds, serialPortOptions, serialSpeeds, withConnection } from './plan';
import { radioStatusLine } from './strip';
import './rig.css';

export function RadioPage() {
  const { doc, edit } = useSettingsPage();
  const connection = String(doc.radio.connection);
  const serial = serialKinds.includes(connection);
  return (
    <SettingsGroup title="Rig control" note="CAT reads the dial frequency and mode from the radio and moves it when you click a spot or a band button.">
      <SelectRow
        label="Connection"
        hint="How the program talks to your radio. If your radio is not in the list, use FLRig or Hamlib rigctld, which support most radios."
        wide
        value={connection}
        options={[...radioConnections]}
        onChange={(v) => edit((d) => ({ ...d, radio: withConnection(d.radio, v) }))}
      />
      {connection === 'omnirig' ? (
        <SelectSetting
          group="radio"
          k="omnirig_rig"
          label="OmniRig rig"
          hint="The slot you configured in OmniRig's own settings. OmniRig must be installed and set up for your radio."
          options={[
            { value: 1, label: 'Rig 1' },
            { value: 2, label: 'Rig 2' },
          ]}
        />
      ) : null}
      {connection === 'flex' ? (
        <>
          <TextSetting
            group="radio"
            k="flex_host"
            label="Radio IP address"
            placeholder="192.168.1.50"
            hint="The FlexRadio's address on your network (shown in SmartSDR's radio list, or your router). SmartSDR can be running on this or another computer."
          />
          <SelectSetting
            group="radio"
            k="flex_slice"
            label="Slice"
            hint="The SmartSDR slice to use for the band, mode and transmit. It must be open in SmartSDR."
            options={['A', 'B', 'C', 'D'].map((label, value) => ({ value, label }))}
          />
          <SwitchSetting group="radio" k="flex_dax" label="Set up DAX audio when connecting" hint="Turns on DAX for that slice. Only needed if another program uses DAX audio." />
        </>
      ) : null}
      {connection === 'flrig' ? (
        <>
          <TextSetting group="radio" k="flrig_host" label="FLRig host" placeholder="127.0.0.1" hint="The computer FLRig is running on (this one, normally)." />
          <NumberSetting
            group="radio"
            k="flrig_port"
            label="FLRig port"
            min={1}
            max={65535}
            hint="FLRig's XML-RPC port, 12345 unless you changed it. In FLRig it must be running with the radio connected."
          />
        </>
      ) : null}
      {serial ? <SerialRows icom={radioKind(connection)?.civAddress === true} /> : null}
      {connection === 'rigctld' ? (
        <>
          <TextSetting group="radio" k="rigctld_host" label="rigctld host" />
          <NumberSetting group="radio" k="rigctld_port" label="rigctld port" min={1} max={65535} />
        </>
      ) : null}
      <NumberSetting group="radio" k="poll_s" label="Poll interval" unit="s" min={0.15} max={30} step={0.05} />
      <SwitchSetting group="radio" k="auto_connect" label="Connect at startup" />
      <SwitchSetting group="radio" k="follow_rig" label="Follow the rig's frequency" hint="The frequency and mode shown here (and logged) track the radio's VFO." />
      <ConnectRow none={connection === 'none'} />
    </SettingsGroup>
  );
}

function SerialRows({ icom }: { icom: boolean }) {
  const { doc, set, serialPorts } = useSettingsPage();
  // "Refresh" asks again; a new list from the dialog (a serial kind chosen afresh) wins over it.
  const [fresh, setFresh] = useState<SerialPortInfo[] | null>(null);
  useEffect(() => setFresh(null), [serialPorts]);
  const refresh = () =>
    backend.listSerialPorts().then(
      (ports) => setFresh(ports),
      () => setFresh([]),
    );
  const port = String(doc.radio.serial_port ?? '');
  return (
    <>
      <SelectRow
        label="Serial port"
        hint="The radio's USB or serial CAT port. Close any other program (FLRig, WSJT-X, the radio's own software) that is using it."
        wide
        value={port}
        options={serialPortOptions(fresh ?? serialPorts, port)}
        onChange={(v) => set('radio', 'serial_port', v)}
      />
      <SettingRow
        label="Port list"
        hint="Plugged the radio in just now? Refresh to find it."
        control={
          <button type="button" className="btn" onClick={() => void refresh()}>
            Refresh
          </button>
        }
      />
      <SelectSetting
        group="radio"
        k="baud"
        label="Speed (baud)"
        hint="Must match the radio's CAT or CI-V speed setting (USB ports often ignore it)."
        options={serialSpeeds.map((b) => ({ value: b, label: String(b) }))}
      />
      {icom ? (
        <>
          <SelectRow
            label="Radio model"
            wide
            value={civModelFor(String(doc.radio.civ_address ?? ''))}
            options={[...civModelOptions]}
            onChange={(v) => v !== '' && set('radio', 'civ_address', v)}
          />
          <TextSetting
            group="radio"
            k="civ_address"
            label="CI-V address (hex)"
            upper
            placeholder="94"
            hint="Two hex digits. It must match the radio's own CI-V address setting. Leave CI-V Transceive switched off in the radio if you can."
          />
        </>
      ) : null}
    </>
  );
}

function ConnectRow({ none }: { none: boolean }) {
  const { apply } = useSettingsPage();
  const rig = useStore((s) => s.rig);
  const busy = useStore((s) => s.rigBusy);
  const status = radioStatusLine(rig);
  const connect = async () => {
    // A refused value (shown on its page) holds the connect back too.
    if (!(await apply())) return;
    await useStore.getState().connectRig();
  };
  return (
    <div className="kit-row radio-connect" data-testid="radio-connect">
      {rig.connected ? (
        <button type="button" className="btn" onClick={() => void useStore.getState().disconnectRig()}>
          Disconnect
        </button>
      ) : (
        <button type="button" className="btn btn-primary" disabled={busy || none} onClick={() => void connect()}>
          {busy ? 'Connecting…' : 'Connect'}
        </button>
      )}
      <span className="radio-status mono" data-tone={status.tone} title={status.text}>
        {status.text}
      </span>
    </div>
  );
}

// The "DX cluster" group of the online-services settings page: the kept
// nodes, the start-up switch and one light per node the core reports.
import { useEffect, useState } from 'react';
import { SettingsGroup, StatusLine, SwitchSetting, useSettingsPage } from '../settings';
import { useStore } from '../store';
import { nodeLight, nodesFromText } from './spots';
import './cluster.css';

export function ClusterSettingsGroup() {
  const { doc, set } = useSettingsPage();
  const hosts = doc.services.cluster_hosts;
  const [text, setText] = useState(hosts.join('\n'));
  useEffect(() => setText(hosts.join('\n')), [hosts]);
  const status = useStore((s) => s.clusterStatus);
  const nodes = Object.entries(status);
  return (
    <SettingsGroup
      title="DX cluster"
      note="Your callsign (Station) is sent as the login. Add nodes as host:port, one per line. The cluster screen connects them one at a time."
    >
      <textarea
        className="field cl-hosts"
        aria-label="Cluster nodes"
        rows={4}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => set('services', 'cluster_hosts', nodesFromText(text))}
      />
      <SwitchSetting group="services" k="cluster_auto" label="Connect to these when the program opens" />
      {nodes.length === 0 ? (
        <StatusLine state="off" text="Not connected" />
      ) : (
        nodes.map(([k, v]) => <StatusLine key={k} state={nodeLight(v)} text={`${k}: ${v}`} />)
      )}
    </SettingsGroup>
  );
}

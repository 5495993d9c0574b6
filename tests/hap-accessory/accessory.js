// A real network accessory for Domivo's accessory-protocol tests: a bridge with a lightbulb
// (on, brightness, hue, saturation), an outlet, a thermostat (current and target state,
// target temperature), a carbon-dioxide sensor, a light sensor and a plain accessory,
// published on a fresh storage folder. With DOMIVO_HAP_EXTRA_LAMPS=N the bridge carries N
// more lightbulbs (for the connect figure of a large bridge). Run only inside a private network namespace (its advertiser binds UDP 5353
// and its server listens on every address).
//
// Usage: node accessory.js PORT STORAGE_DIR PIN
// With DOMIVO_HAP_BIND set (interface names, comma-separated), it listens and advertises on
// those interfaces only; without it, on those its advertiser chooses itself.
// Prints "listening PORT" once the server accepts connections, then "characteristics N" (how
// many the bridge and its accessories have together). Reads commands from standard
// input, one a line, and answers each with "ok" (or "error ..."):
//   set brightness|hue|saturation|on|outlet|target-temperature|co2|lux VALUE
//                                   change a value as the device itself would
//   get NAME                        prints "value VALUE", the value the device holds now
// With DOMIVO_HAP_REPORT_CHANGES set, every change of the outlet's value (a controller's write
// included) prints "changed outlet VALUE EPOCH_MS", the time with sub-millisecond digits.
'use strict';
const readline = require('node:readline');
const { Accessory, Bridge, Categories, Characteristic, HAPStorage, Service, uuid } = require('hap-nodejs');

const [port, storage, pin] = process.argv.slice(2);
if (!port || !storage || !pin) {
  console.error('usage: node accessory.js PORT STORAGE_DIR PIN');
  process.exit(2);
}
HAPStorage.setCustomStoragePath(storage);

const bridge = new Bridge('Domivo Test Bridge', uuid.generate('domivo.test.bridge'));

const lamp = new Accessory('Test Lamp', uuid.generate('domivo.test.lamp'));
const bulb = lamp.addService(Service.Lightbulb, 'Test Lamp');
bulb.getCharacteristic(Characteristic.On).updateValue(false);
bulb.addCharacteristic(Characteristic.Brightness).updateValue(50);
bulb.addCharacteristic(Characteristic.Hue).updateValue(120);
bulb.addCharacteristic(Characteristic.Saturation).updateValue(40);

const outletAccessory = new Accessory('Test Outlet', uuid.generate('domivo.test.outlet'));
const outlet = outletAccessory.addService(Service.Outlet, 'Test Outlet');
outlet.getCharacteristic(Characteristic.On).updateValue(false);
outlet.getCharacteristic(Characteristic.OutletInUse).updateValue(true);

const thermostatAccessory = new Accessory('Test Thermostat', uuid.generate('domivo.test.thermostat'));
const thermostat = thermostatAccessory.addService(Service.Thermostat, 'Test Thermostat');
thermostat.getCharacteristic(Characteristic.CurrentHeatingCoolingState).updateValue(0);
thermostat.getCharacteristic(Characteristic.TargetHeatingCoolingState).updateValue(1);
thermostat.getCharacteristic(Characteristic.CurrentTemperature).updateValue(19.5);
thermostat.getCharacteristic(Characteristic.TargetTemperature).updateValue(21);

const co2Accessory = new Accessory('Test CO2 Sensor', uuid.generate('domivo.test.co2'));
const co2 = co2Accessory.addService(Service.CarbonDioxideSensor, 'Test CO2 Sensor');
co2.getCharacteristic(Characteristic.CarbonDioxideDetected).updateValue(0);
co2.addCharacteristic(Characteristic.CarbonDioxideLevel).updateValue(450);

const lightSensorAccessory = new Accessory('Test Light Sensor', uuid.generate('domivo.test.lux'));
const lightSensor = lightSensorAccessory.addService(Service.LightSensor, 'Test Light Sensor');
lightSensor.getCharacteristic(Characteristic.CurrentAmbientLightLevel).updateValue(300);

const plain = new Accessory('Test Plain', uuid.generate('domivo.test.plain'));

const extra = [];
for (let i = 1; i <= Number(process.env.DOMIVO_HAP_EXTRA_LAMPS || 0); i++) {
  const a = new Accessory(`Extra Lamp ${i}`, uuid.generate(`domivo.test.extra.${i}`));
  const s = a.addService(Service.Lightbulb, `Extra Lamp ${i}`);
  s.getCharacteristic(Characteristic.On).updateValue(false);
  s.addCharacteristic(Characteristic.Brightness).updateValue(i % 100);
  extra.push(a);
}

bridge.addBridgedAccessories([lamp, outletAccessory, thermostatAccessory, co2Accessory, lightSensorAccessory, plain, ...extra]);

const targets = {
  on: bulb.getCharacteristic(Characteristic.On),
  brightness: bulb.getCharacteristic(Characteristic.Brightness),
  hue: bulb.getCharacteristic(Characteristic.Hue),
  saturation: bulb.getCharacteristic(Characteristic.Saturation),
  outlet: outlet.getCharacteristic(Characteristic.On),
  'target-temperature': thermostat.getCharacteristic(Characteristic.TargetTemperature),
  co2: co2.getCharacteristic(Characteristic.CarbonDioxideLevel),
  lux: lightSensor.getCharacteristic(Characteristic.CurrentAmbientLightLevel),
};

if (process.env.DOMIVO_HAP_REPORT_CHANGES) {
  const { performance } = require('node:perf_hooks');
  targets.outlet.on('change', (change) => {
    console.log(`changed outlet ${change.newValue} ${(performance.timeOrigin + performance.now()).toFixed(3)}`);
  });
}

bridge.on('listening', (listeningPort) => {
  console.log(`listening ${listeningPort}`);
  const all = [bridge, ...bridge.bridgedAccessories];
  const count = all.reduce((n, a) => n + a.services.reduce((m, s) => m + s.characteristics.length, 0), 0);
  console.log(`characteristics ${count}`);
});

bridge.publish({
  username: '1A:2B:3C:4D:5E:6F',
  pincode: pin,
  port: Number(port),
  category: Categories.BRIDGE,
  advertiser: 'ciao',
  ...(process.env.DOMIVO_HAP_BIND ? { bind: process.env.DOMIVO_HAP_BIND.split(',') } : {}),
});

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
  const [command, name, value] = line.trim().split(/\s+/);
  const target = targets[name];
  if (command === 'get' && target) {
    console.log(`value ${target.value}`);
    return;
  }
  if (command !== 'set' || !target || value === undefined) {
    console.log(`error unknown command: ${line}`);
    return;
  }
  const v = value === 'true' ? true : value === 'false' ? false : Number(value);
  target.updateValue(v);
  console.log('ok');
});
input.on('close', () => {
  bridge.unpublish().finally(() => process.exit(0));
});

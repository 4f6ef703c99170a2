// Compares what the runtime registers (tn-headless --list-modules) with what the page's declaration
// file names, in both directions, so that a module, method, event or view component added on one
// side without the other fails the build's tests.
//
//   node compare_registrations.js TN_HEADLESS DECLARATIONS
//
// How the two sides are matched:
// - Every registered module is a property of TNRuntime.NativeModules, built-in ones (Linking,
//   ViewRegistry) included; each registered method is a callable property of its type, inherited
//   ones counted, so an event emitter's addListener and removeListeners come from the
//   EventEmitterModule it extends. TNRuntime.Linking, the page-side wrapper of the Linking module,
//   is not compared: what it calls is the module's openURL.
// - A module that sends events has an interface TNRuntime.<Module>Events naming exactly its events,
//   each of which DeviceEventEmitter's TNRuntime.DeviceEvents names too.
// - A native view component is a module without methods, and has its element in
//   HTMLElementTagNameMap (TNHeroVideo: 'tn-hero-video') and an interface
//   TNRuntime.<Component>Attributes naming exactly its attributes (fallbackSrc: 'fallback-src').
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');
const ts = require('typescript');

function fail(message) {
  console.error(message);
  process.exit(2);
}

// "TNHeroVideo" -> "tn-hero-video", as runtime.js names the elements and their attributes.
function kebab(name) {
  return String(name)
    .replace(/([a-z0-9])([A-Z])/g, '$1-$2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1-$2')
    .toLowerCase();
}

function sorted(values) {
  return [...values].sort();
}

// The names in `declared` and `registered` that the other lacks, as problem lines.
function difference(what, declared, registered) {
  const problems = [];
  for (const name of registered) if (!declared.has(name)) problems.push(`${what}: ${name} is registered but not declared`);
  for (const name of declared) if (!registered.has(name)) problems.push(`${what}: ${name} is declared but not registered`);
  return problems;
}

function readDeclarations(file) {
  const program = ts.createProgram([file], {
    noEmit: true,
    types: [],
    lib: ['lib.es2024.d.ts', 'lib.dom.d.ts'],
  });
  const syntax = program.getSyntacticDiagnostics();
  if (syntax.length > 0) fail(ts.formatDiagnostics(syntax, ts.createCompilerHost({})));
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file);
  if (!source) fail(`cannot read ${file}`);

  let namespace = null;
  let tagNameMap = null;
  for (const statement of source.statements) {
    if (ts.isModuleDeclaration(statement) && statement.name.text === 'TNRuntime') namespace = statement;
    if (ts.isInterfaceDeclaration(statement) && statement.name.text === 'HTMLElementTagNameMap') tagNameMap = statement;
  }
  if (!namespace) fail(`${file} declares no namespace TNRuntime`);
  const exports = new Map();
  for (const symbol of checker.getExportsOfModule(checker.getSymbolAtLocation(namespace.name))) {
    exports.set(symbol.getName(), symbol);
  }

  const propertyNames = (type) => new Set(checker.getPropertiesOfType(type).map((p) => p.getName()));
  const interfaceKeys = (name) => {
    const symbol = exports.get(name);
    return symbol ? propertyNames(checker.getDeclaredTypeOfSymbol(symbol)) : null;
  };

  const nativeModules = exports.get('NativeModules');
  if (!nativeModules) fail(`${file} declares no TNRuntime.NativeModules`);
  const modules = new Map();  // name -> set of callable property names
  for (const property of checker.getPropertiesOfType(checker.getDeclaredTypeOfSymbol(nativeModules))) {
    const type = checker.getTypeOfSymbolAtLocation(property, namespace);
    const methods = new Set();
    for (const member of checker.getPropertiesOfType(type)) {
      const memberType = checker.getTypeOfSymbolAtLocation(member, namespace);
      if (memberType.getCallSignatures().length > 0) methods.add(member.getName());
    }
    modules.set(property.getName(), methods);
  }

  const tags = new Set();
  if (tagNameMap) for (const member of tagNameMap.members) if (member.name) tags.add(member.name.text);
  return { modules, tags, interfaceKeys };
}

function main() {
  const [headless, declarationsFile] = process.argv.slice(2);
  if (!headless || !declarationsFile) fail('usage: compare_registrations.js TN_HEADLESS DECLARATIONS');
  const catalog = JSON.parse(execFileSync(headless, ['--list-modules'], { encoding: 'utf8' }));
  const declared = readDeclarations(path.resolve(declarationsFile));
  const problems = [];

  const registeredModules = new Map(catalog.map((entry) => [entry.name, entry]));
  problems.push(...difference('module', new Set(declared.modules.keys()), new Set(registeredModules.keys())));

  const deviceEvents = declared.interfaceKeys('DeviceEvents') || new Set();
  for (const [name, entry] of registeredModules) {
    const methods = declared.modules.get(name);
    if (methods) problems.push(...difference(`method of ${name}`, methods, new Set(entry.methods)));
    if (entry.events) {
      const events = declared.interfaceKeys(`${name}Events`);
      if (!events) {
        problems.push(`events of ${name}: TNRuntime.${name}Events is not declared`);
      } else {
        problems.push(...difference(`event of ${name}`, events, new Set(entry.events)));
      }
      for (const event of entry.events) {
        if (!deviceEvents.has(event)) problems.push(`event ${event} of ${name} is not in TNRuntime.DeviceEvents`);
      }
    }
    if (entry.properties) {
      const tag = kebab(name);
      if (!declared.tags.has(tag)) problems.push(`view component ${name}: HTMLElementTagNameMap has no '${tag}'`);
      const attributes = declared.interfaceKeys(`${name}Attributes`);
      if (!attributes) {
        problems.push(`view component ${name}: TNRuntime.${name}Attributes is not declared`);
      } else {
        problems.push(...difference(`attribute of <${tag}>`, attributes, new Set(entry.properties.map(kebab))));
      }
    }
  }

  const checked = sorted(registeredModules.keys()).join(', ');
  if (problems.length > 0) {
    for (const problem of problems) console.error(problem);
    console.error(`${problems.length} mismatches between the registered modules and ${declarationsFile}`);
    process.exit(1);
  }
  console.log(`registered and declared alike: ${checked}`);
}

main();

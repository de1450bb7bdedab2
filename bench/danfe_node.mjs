// The peer of bench/danfe_processo.sh: one XML printed to a DANFE PDF by a Node.js library,
// as a whole process: node danfe_node.mjs NOTA.xml NOTA.pdf
import fs from 'node:fs';
import { gerarPDF } from '@alexssmusica/node-pdf-nfe';

const [xml, pdf] = process.argv.slice(2);
const doc = await gerarPDF(fs.readFileSync(xml, 'utf8'), { cancelada: false });
const out = fs.createWriteStream(pdf);
doc.pipe(out);
await new Promise((ok, falha) => out.on('finish', ok).on('error', falha));
